#include "cli/Args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "formats/FileIo.h"

namespace korvex::cli {

bool ParseArgs(const std::vector<std::string>& in, const std::set<std::string>& knownFlags,
               const std::set<std::string>& knownOptions, size_t minPositional, size_t maxPositional,
               Args& out, std::string& error) {
    out = Args{};
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& a = in[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a, value;
            size_t eq = a.find('=');
            bool inlineValue = eq != std::string::npos;
            if (inlineValue) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            if (knownFlags.count(name) && !inlineValue) {
                out.flags.insert(name);
            } else if (knownOptions.count(name)) {
                if (!inlineValue) {
                    if (i + 1 >= in.size()) {
                        error = "option " + name + " needs a value";
                        return false;
                    }
                    value = in[++i];
                }
                out.options[name] = value;
            } else {
                error = "unknown option " + name;
                return false;
            }
        } else {
            out.positional.push_back(a);
        }
    }
    if (out.positional.size() < minPositional) {
        error = "missing arguments";
        return false;
    }
    if (out.positional.size() > maxPositional) {
        error = "unexpected argument '" + out.positional[maxPositional] + "'";
        return false;
    }
    return true;
}

std::vector<std::string> TakeSelectNames(const std::vector<std::string>& in, std::vector<std::string>& rest,
                                         std::string& error) {
    std::vector<std::string> names;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != "--select") {
            rest.push_back(in[i]);
            continue;
        }
        size_t taken = 0;
        while (i + 1 < in.size() && in[i + 1].rfind("--", 0) != 0) {
            names.push_back(in[++i]);
            ++taken;
        }
        if (taken == 0) error = "--select needs a NAME";
    }
    return names;
}

int Fail(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "korvex-cli: %s: %s\n", command.c_str(), message.c_str());
    return 2;
}

std::string OutputOverInput(const std::string& output, const std::vector<std::string>& inputs) {
    const std::string input = SameFileIn(output, inputs);
    if (input.empty()) return {};
    return "cannot write '" + output + "': it would replace '" + input + "'";
}

bool ParseInt(const std::string& text, long long& value) {
    // Decimal digits only, with an optional minus: no octal or hex prefixes, no blanks.
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == first) return false;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

}  // namespace korvex::cli
