# Makes a .glb file as a Blender user would, with Blender's own glTF exporter, in the
# background: a cube whose material has an image texture named like one of the level's
# textures, and Suzanne without any material.
#
# blender -b --factory-startup --python-exit-code 1 --python gltf_blender_make.py -- \
#     OUT.glb TEXTURE-NAME
import sys

# Debian 12's Blender 3.4 glTF add-on still names numpy.bool, which Debian 12's numpy (1.24)
# no longer has; it stood for the built-in bool.
import numpy

if "bool" not in vars(numpy):  # asking hasattr would warn
    numpy.bool = bool

import bpy  # noqa: E402

out_path, texture_name = sys.argv[sys.argv.index("--") + 1:]

bpy.ops.wm.read_factory_settings(use_empty=True)

bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0.0, 0.0, 0.0))
cube = bpy.context.active_object
material = bpy.data.materials.new(texture_name)
material.use_nodes = True
nodes = material.node_tree.nodes
image = bpy.data.images.new(texture_name + ".png", width=8, height=8)
image.pixels = [0.5, 0.3, 0.1, 1.0] * 64
texture = nodes.new("ShaderNodeTexImage")
texture.image = image
material.node_tree.links.new(texture.outputs["Color"], nodes["Principled BSDF"].inputs["Base Color"])
cube.data.materials.append(material)

bpy.ops.mesh.primitive_monkey_add(size=2.0, location=(4.0, 0.0, 0.0))

bpy.ops.export_scene.gltf(filepath=out_path, export_format="GLB")
print("blender-make: wrote " + out_path)
