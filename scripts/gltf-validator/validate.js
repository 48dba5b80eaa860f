#!/usr/bin/env node
// Checks glTF files with the Khronos glTF validator. Prints every error and warning with its
// pointer, and a summary line per file with all counts; the exit status is 0
// only when no file has an error or a warning.
// Usage: node validate.js FILE.glb|FILE.gltf ...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

const severities = ['error', 'warning', 'info', 'hint'];

async function check(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const report = await validator.validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 0,
    // Everything that Korvex writes is inside the one file.
    externalResourceFunction: (uri) => Promise.reject(new Error('external resource ' + uri)),
  });
  const issues = report.issues;
  for (const m of issues.messages) {
    if (m.severity > 1) continue;
    console.log(`${file}: ${severities[m.severity]}: ${m.code}: ${m.message} (${m.pointer || ''})`);
  }
  console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
              `${issues.numInfos} infos, ${issues.numHints} hints`);
  return issues.numErrors === 0 && issues.numWarnings === 0;
}

(async () => {
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error('usage: node validate.js FILE.glb|FILE.gltf ...');
    process.exit(2);
  }
  let ok = true;
  for (const file of files) {
    try {
      if (!(await check(file))) ok = false;
    } catch (e) {
      console.log(`${file}: cannot be validated: ${e.message || e}`);
      ok = false;
    }
  }
  process.exit(ok ? 0 : 1);
})();
