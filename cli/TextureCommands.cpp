// korvex-cli textures / decode: the .pid directory and its images.
#include <cstdint>
#include <cstdio>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "export/PngFile.h"
#include "formats/TextureDirectory.h"

namespace korvex::cli {

// Both output forms walk the same entries in file order, so a row's index is the number that
// decode takes. The JSON branch returns before the table is printed, which keeps standard output a
// single JSON value.
int Textures(const Args& args) {
    const std::string& path = args.positional[0];

    TextureDirectory dir;
    if (!dir.LoadTextureDirectory(path))
        return Fail("textures", "cannot read texture directory '" + path + "': " + dir.LastError());

    // The built-in palette is the directory's last one; it is not in the file.
    const auto& palettes = dir.Palettes();
    // The test for empty keeps the unsigned subtraction from wrapping round to a huge count. With
    // 5 palettes held, 4 are listed.
    const size_t filePalettes = palettes.empty() ? 0 : palettes.size() - 1;

    if (args.Has("--json")) {
        JsonWriter j;
        j.BeginObject().Key("palettes").BeginArray();
        // A palette is given as its number of colours, not the colours themselves, and its place
        // in the array is its index.
        for (size_t i = 0; i < filePalettes; ++i) j.UInt(palettes[i].colours.size());
        j.EndArray().Key("entries").BeginArray();
        for (int i = 0; i < dir.EntryCount(); ++i) {
            const TextureEntry& e = dir.Entries()[i];
            // clang-format off
            j.BeginObject()
                .Key("index").Int(i)
                .Key("offset").UInt(e.offset)
                .Key("width").UInt(e.width)
                .Key("height").UInt(e.height)
                .Key("stride").UInt(e.stride)
                .Key("bits").UInt(e.bits)
                .Key("transparent").Bool(e.transparent)
                .Key("hasBump").Bool(e.hasBump)
                .Key("flags").UInt(e.flags)
                .Key("palette").Int(e.palette)
                .Key("key").UInt(e.key)
                .Key("sizeLevel").UInt(e.sizeLevel)
                .EndObject();
            // clang-format on
        }
        j.EndArray().EndObject();
        std::printf("%s\n", j.Text().c_str());
        return 0;
    }

    std::printf("%s: %d images, %zu palettes\n", path.c_str(), dir.EntryCount(), filePalettes);
    for (size_t i = 0; i < filePalettes; ++i)
        std::printf("  palette %zu: %zu colours\n", i, palettes[i].colours.size());
    std::printf("%6s %10s %6s %6s %6s %4s %5s %4s %10s %7s %10s %5s\n", "index", "offset", "width", "height",
                "stride", "bits", "trans", "bump", "flags", "palette", "key", "level");
    for (int i = 0; i < dir.EntryCount(); ++i) {
        const TextureEntry& e = dir.Entries()[i];
        std::printf("%6d %10u %6u %6u %6u %4u %5s %4s 0x%08x %7d 0x%08x %5u\n", i, e.offset, e.width,
                    e.height, e.stride, e.bits, e.transparent ? "yes" : "no", e.hasBump ? "yes" : "no",
                    e.flags, e.palette, e.key, e.sizeLevel);
    }
    return 0;
}

int Decode(const Args& args) {
    const std::string* out = args.Option("--out");
    if (!out || out->empty()) return Fail("decode", "missing --out IMAGE.png");
    // Refuses an output path that would overwrite one of the two input files, before either is
    // opened.
    if (const std::string refused = OutputOverInput(*out, {args.positional[0], args.positional[1]});
        !refused.empty())
        return Fail("decode", refused);
    long long index = 0;
    // The upper limit makes the later cast to int exact. Whether the index lies in this directory
    // can be told just after loading, so that test follows below.
    if (!ParseInt(args.positional[2], index) || index < 0 || index > INT32_MAX)
        return Fail("decode", "bad image index '" + args.positional[2] + "'");

    TextureDirectory dir;
    if (!dir.LoadTextureDirectory(args.positional[0]))
        return Fail("decode",
                    "cannot read texture directory '" + args.positional[0] + "': " + dir.LastError());
    if (!dir.OpenSwp(args.positional[1]))
        return Fail("decode", "cannot open '" + args.positional[1] + "': " + dir.LastError());
    // Indexes count from 0: with 12 images, 11 is the last one taken and 12 is refused.
    if (index >= dir.EntryCount())
        return Fail("decode", "image index " + std::to_string(index) + " is not below the image count " +
                                  std::to_string(dir.EntryCount()));

    const bool bump = args.Has("--bump");
    std::string why;
    // The result tests false on failure, and why then holds the reason for the message.
    auto image = dir.DecodeImage(static_cast<int>(index), bump, &why);
    if (!image)
        return Fail("decode", "image " + std::to_string(index) + " of '" + args.positional[0] +
                                  "' cannot be decoded from '" + args.positional[1] + "': " + why);
    // The reference points into image, which must stay alive until the PNG is written. Normals go
    // through the same RGBA writer as colours, so both buffers need four bytes per texel, width
    // times height of them.
    const std::vector<uint8_t>& texels = bump ? image->normals : image->rgba;
    std::string error;
    if (!WritePngRgba(*out, image->width, image->height, texels.data(), &error))
        return Fail("decode", "cannot write '" + *out + "': " + error);
    return 0;
}

}  // namespace korvex::cli
