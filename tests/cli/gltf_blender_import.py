# Imports a .glb that korvex-cli export-gltf wrote with Blender's own glTF importer, in the
# background, and checks what a Blender user gets against what korvex-cli reads from the level:
# one object for each object the viewer draws, with its name and its world placement, textured
# materials with their full-size images, unlit objects unlit, the sun, and the helpers only when
# they were asked for, each under the one "Helpers" object.
#
# blender -b --factory-startup --python-exit-code 1 --python gltf_blender_import.py -- \
#     FILE.glb INSTANCES.json INFO.json TEXTURES.json plain|helpers
# (the JSON files are korvex-cli's instances --json, info --json and textures --json output)
import json
import math
import struct
import sys

# Debian 12's Blender 3.4 glTF importer still names numpy.bool, which Debian 12's numpy (1.24)
# no longer has; it stood for the built-in bool, so give it back before the importer runs.
import numpy

if "bool" not in vars(numpy):  # asking hasattr would warn
    numpy.bool = bool

import bpy  # noqa: E402
from mathutils import Quaternion, Vector  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def glb_json_and_bin(path):
    data = open(path, "rb").read()
    json_length = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + json_length])
    bin_at = 20 + json_length + 8
    return doc, data[bin_at:]


args = sys.argv[sys.argv.index("--") + 1:]
glb_path, instances_path, info_path, textures_path, mode = args
with_helpers = mode == "helpers"
instances = json.load(open(instances_path))
info = json.load(open(info_path))
textures = json.load(open(textures_path))
doc, binary = glb_json_and_bin(glb_path)

# An empty scene: the factory start-up's cube, camera and light would count as objects.
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=glb_path)
objects = {o.name: o for o in bpy.data.objects}

# What the viewer draws as it starts: normal objects and the terrain.
drawn = [i for i in instances if i["category"] in (1, 256)]
helpers = [i for i in instances if i["category"] not in (1, 256)]
names = [i["name"] for i in instances]
check(len(set(names)) == len(names), "the level's names are not unique; this check needs unique names")
expected = len(drawn) + 1 + (1 + len(helpers) if with_helpers else 0)
check(len(objects) == expected, "%d objects, expected %d" % (len(objects), expected))


def check_placed(instance):
    name = instance["name"]
    o = objects.get(name)
    if o is None:
        failures.append("no object '%s'" % name)
        return None
    world = o.matrix_world
    position = Vector(instance["position"])
    check((world.translation - position).length < 1e-3,
          "'%s' stands at %s, the level has %s" % (name, tuple(world.translation), tuple(position)))
    x, y, z, w = instance["rotation"]
    rotation = Quaternion((w, x, y, z)).normalized()
    turned = world.to_quaternion().rotation_difference(rotation).angle
    check(min(turned, 2 * math.pi - turned) < 1e-3, "'%s' is turned by %g rad more" % (name, turned))
    scale = world.to_scale()
    check(all(abs(s - instance["scale"]) < 1e-4 for s in scale),
          "'%s' has scale %s, the level %g" % (name, tuple(scale), instance["scale"]))
    return o


for instance in drawn:
    o = check_placed(instance)
    if o is not None:
        check(o.parent is None, "'%s' has a parent" % instance["name"])

# Helpers: only when asked for, each under "Helpers", saying what it is.
parent = objects.get("Helpers")
if with_helpers:
    check(parent is not None and parent.type == "EMPTY", "no empty object 'Helpers'")
    for instance in helpers:
        o = check_placed(instance)
        if o is None:
            continue
        check(o.parent is not None and o.parent == parent, "'%s' is not under 'Helpers'" % o.name)
        check("category" in o.keys() and "class" in o.keys(),
              "'%s' does not say its category and class" % o.name)
else:
    check(parent is None, "a 'Helpers' object without --helpers")
    for instance in helpers:
        check(instance["name"] not in objects, "helper '%s' written without --helpers" % instance["name"])


def shader_nodes(material):
    return {n.type for n in material.node_tree.nodes} if material and material.node_tree else set()


# Unlit objects are shadeless (emission for camera rays); lit ones are shaded.
unlit = [i for i in drawn if i["unlit"]]
check(len(unlit) > 0, "the level has no unlit object to check")
for instance in drawn:
    o = objects.get(instance["name"])
    if o is None or o.type != "MESH":
        continue
    for slot in o.material_slots:
        kinds = shader_nodes(slot.material)
        if instance["unlit"]:
            check("EMISSION" in kinds and "LIGHT_PATH" in kinds and "BSDF_PRINCIPLED" not in kinds,
                  "'%s' is unlit, its material '%s' is shaded" % (o.name, slot.material.name))
        else:
            check("BSDF_PRINCIPLED" in kinds, "'%s' has the unshaded material '%s'" % (o.name, slot.material.name))

# Images: every one embedded arrives with its pixels, at the full size of its directory entry.
entries = textures["entries"]
check(len(doc.get("images", [])) > 0, "no images in the file")
for image in doc.get("images", []):
    b = bpy.data.images.get(image["name"])
    if b is None:
        failures.append("image '%s' was not imported" % image["name"])
        continue
    entry = entries[int(image["name"][len("pid-"):])]
    check(entry["sizeLevel"] == 0, "image '%s' is not a full-size image" % image["name"])
    check(tuple(b.size) == (entry["width"], entry["height"]),
          "image '%s' is %s, the texture %dx%d" % (image["name"], tuple(b.size), entry["width"], entry["height"]))
    check(b.has_data or b.pixels[:4] is not None, "image '%s' has no pixels" % image["name"])
textured = [m for m in doc.get("materials", []) if "baseColorTexture" in m.get("pbrMetallicRoughness", {})]
with_image = [m for m in bpy.data.materials
              if any(n.type == "TEX_IMAGE" and n.image is not None for n in m.node_tree.nodes)]
check(len(with_image) >= len(textured) > 0,
      "%d materials with an image, the file has %d textured" % (len(with_image), len(textured)))

# The sun: a sun lamp whose light travels along the level's light direction.
sun = objects.get("Sunlight")
if sun is None or sun.type != "LIGHT" or sun.data.type != "SUN":
    failures.append("no sun lamp 'Sunlight'")
else:
    travel = sun.matrix_world.to_3x3() @ Vector((0, 0, -1))
    light = Vector(info["lightDir"]).normalized()
    check((travel.normalized() - light).length < 1e-4, "the sun shines along %s, the level's light along %s"
          % (tuple(travel), tuple(light)))
    check(abs(sun.data.energy - 0.8) < 1e-4, "the sun's strength is %g" % sun.data.energy)

for f in failures[:40]:
    print("blender-import: FAIL: " + f)
if failures:
    print("blender-import: %d failures" % len(failures))
    sys.exit(1)
print("blender-import: %d objects (%d drawn, %d helpers%s, the sun), %d images, %d unlit objects: OK"
      % (len(objects), len(drawn), len(helpers), "" if with_helpers else " left out", len(doc.get("images", [])),
         len(unlit)))
