/*
 * Turns one mesh of a glTF or .glb file into parts with positions, normals, texture coordinates
 * and triangles in the level's Z-up axes. Bytes come from ReadCapped or the caller, pass layout
 * and nesting checks, and go to tinygltf, whose file access runs through FolderGuard. ReadParsed
 * then checks the node hierarchy, picks the mesh, lets PlaceNode split a chosen node's transform
 * between placement and Bake, and has MeshReader read each primitive. Accessors must pass
 * CheckAccessor before FloatAt or IndexAt, which do no bounds checks. A failure travels up as a
 * reason, to which the file's name is added.
 */
#include "import/GltfMesh.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <tuple>

#include "formats/FileIo.h"
#include "math/Vec3.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvex {

namespace {

// The most bytes read from the glTF file and from each file it names: far above any mesh the
// import can take, far below what would hurt to hold in memory.
constexpr uint64_t kMaxGltfFileBytes = 256ull << 20;
// The largest byteStride that glTF permits for a buffer view.
constexpr size_t kMaxStride = 252;
// A primitive's indices are read whole before its triangles are counted; more than this many
// can never give a mesh within the limit (a strip of n indices has n - 2 triangles).
constexpr size_t kMaxIndices = 3 * kMaxImportTriangles + 2;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The whole file, refused when it is not a regular file or larger than cap (then nothing is
// allocated for it).
bool ReadCapped(const std::string& path, uint64_t cap, std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    const int fd = OpenRegularFileForReading(path, &why);
    if (fd < 0) return false;
    struct stat info {};
    // The size is taken from the open descriptor, not from the path, so it belongs to the very
    // file that is read below even if the path is replaced in between.
    if (::fstat(fd, &info) != 0) {
        why = std::string("cannot read the file (") + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > cap) {
        why = "the file is larger than " + std::to_string(cap >> 20) + " MiB";
        ::close(fd);
        return false;
    }
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    // read may deliver less than was asked for, so the loop goes on from done until the size seen
    // by fstat is reached. Bytes appended to the file after that are not read.
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        // A signal interrupted the call before any byte arrived; nothing is lost by asking again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("cannot read the file (") + std::strerror(errno) + ")";
            ::close(fd);
            out.clear();
            return false;
        }
        if (got == 0) break;  // shrank meanwhile: what is there
        done += static_cast<size_t>(got);
    }
    // Cuts off the zero bytes that resize put in if the file ended early.
    out.resize(done);
    ::close(fd);
    return true;
}

// The file-system side of the loader: only regular files inside the glTF file's own folder,
// reached without "..", absolute paths, backslashes or URL schemes, and still inside it once
// links are followed. The loader also looks in the current directory ("./NAME"); that never
// lies below the folder, which is absolute, so it is refused.
struct FolderGuard {
    std::string prefix;      // the folder (absolute, normalised) with a trailing "/"; empty: none
    std::string realPrefix;  // the same with links resolved
    std::string refusal;     // why the first outside file was refused, for the error

    // A failure here is not reported but leaves a prefix empty, and that makes Allows refuse: with
    // no prefix it turns down all paths, with no realPrefix those that name an existing file.
    explicit FolderGuard(const std::string& folder) {
        if (folder.empty()) return;
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
        if (ec) return;
        // Trailing slashes go first so that exactly one is added back: "/a/b/" becomes "/a/b" and
        // then the prefix "/a/b/". The root stays "/", since "//" would match none of the paths
        // below it.
        std::string normal = absolute.lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        prefix = normal == "/" ? normal : normal + "/";
        // With a null second argument realpath allocates the result, which has to be released with
        // free.
        char* real = ::realpath(normal.c_str(), nullptr);
        if (!real) return;
        const std::string resolved = real;
        std::free(real);
        realPrefix = resolved == "/" ? resolved : resolved + "/";
    }

    // Keeps the first reason. The loader may try several paths for one name, and a later refusal
    // must not replace the one that explains the failure.
    void Refuse(const std::string& why) {
        if (refusal.empty()) refusal = why;
    }

    // Judges the name by its text first and asks the file system last. The order matters for the
    // messages too: each test records its own reason, and the first one that fails decides what
    // the user reads.
    bool Allows(const std::string& path) {
        if (prefix.empty()) {
            // The loader's first try is the name as the file gives it.
            Refuse(path.empty() ? "a buffer or image of it has neither data nor a file name"
                                : "it names the outside file " + Quoted(path) +
                                      ", and only embedded data is read here");
            return false;
        }
        // The prefix ends in a slash, so a neighbour such as "/a/bc/x" does not pass for the
        // folder "/a/b". No reason is recorded, because this try says nothing about the name in
        // the file.
        if (path.compare(0, prefix.size(), prefix) != 0) return false;  // the current directory
        const std::string name = path.substr(prefix.size());
        const std::string refused =
            "it names the file " + Quoted(name) + ", and only files in its own folder are read (";
        if (name.empty()) {
            Refuse("a buffer or image of it has neither data nor a file name");
            return false;
        }
        if (name[0] == '/') {
            Refuse(refused + "no absolute paths)");
            return false;
        }
        if (name.find('\\') != std::string::npos) {
            Refuse(refused + "no backslashes)");
            return false;
        }
        size_t scheme = 0;
        while (scheme < name.size() && (std::isalnum(static_cast<unsigned char>(name[scheme])) ||
                                        name[scheme] == '+' || name[scheme] == '-' || name[scheme] == '.'))
            ++scheme;
        if (scheme > 0 && scheme < name.size() && name[scheme] == ':' &&
            std::isalpha(static_cast<unsigned char>(name[0]))) {
            Refuse(refused + "no URLs)");
            return false;
        }
        // Goes through the name one segment at a time: "a/../b" gives "a", then "..", which is
        // refused, while "..b" is an ordinary name. After the last segment start becomes size + 1
        // and ends the loop.
        for (size_t start = 0; start <= name.size();) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) end = name.size();
            if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
                Refuse(refused + "no \"..\")");
                return false;
            }
            start = end + 1;
        }
        // Resolves links in the whole path, which the tests on the text above cannot see through.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;  // not there: the loader says so
        const std::string resolved = real;
        std::free(real);
        // Compared with the resolved folder rather than with prefix, because the folder itself may
        // be reached through a link. The trailing slash again keeps neighbouring folders out.
        if (realPrefix.empty() || resolved.compare(0, realPrefix.size(), realPrefix) != 0) {
            Refuse(refused + "it leads out of the folder through a link)");
            return false;
        }
        struct stat info {};
        // Folders, pipes and devices are refused here, before the loader tries to open them.
        if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            Refuse("it names " + Quoted(name) + ", which is not a regular file");
            return false;
        }
        return true;
    }
};

// user is the FolderGuard whose address Parse stores in the callbacks' user_data.
bool GuardedFileExists(const std::string& path, void* user) {
    return static_cast<FolderGuard*>(user)->Allows(path);
}

// The path is passed on without expansion, so the text that Allows judges is the text that is
// later opened.
std::string UnchangedPath(const std::string& path, void*) {
    return path;
}

// Asks the guard itself instead of relying on an earlier GuardedFileExists. A read failure is also
// recorded in the guard, since Parse prefers that reason to the loader's own text.
bool GuardedReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                          void* user) {
    FolderGuard& guard = *static_cast<FolderGuard*>(user);
    if (!guard.Allows(path)) {
        if (err) *err += "refused";
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadCapped(path, kMaxGltfFileBytes, bytes, why)) {
        // Cutting off the prefix is valid here because Allows returns true just for paths that
        // start with it.
        guard.Refuse("its file " + Quoted(path.substr(guard.prefix.size())) + ": " + why);
        if (err) *err += why;
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// Fails on purpose, so that the loader has no way to write through these callbacks.
bool NoWriting(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "the import writes no files";
    return false;
}

// Images are matched by name against the level's textures, never decoded.
bool KeepImageUndecoded(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                        const unsigned char*, int, void*) {
    // Returning true accepts the image whatever its format, so a picture that could not be decoded
    // does not fail the import. MaterialInfo needs no more than the image's name and uri.
    image->image.clear();
    return true;
}

// glTF's texts are UTF-8; the level's are Latin-1 bytes, which the export writes as UTF-8.
// Back to Latin-1 where every character fits, else the bytes as they are.
std::string Latin1FromUtf8(const std::string& text) {
    // Characters up to U+00FF take at most two bytes in UTF-8, and their lead byte is C2 or C3
    // when there are two, so the result is never longer than the input.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // The lead byte gives the top two bits and the next byte the lower six: C3 A9 becomes
            // (3 << 6) | 0x29 = 0xE9.
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            ++i;
        } else {
            // One character outside Latin-1 or one malformed byte returns the whole text
            // unchanged, so the result never mixes the two encodings.
            return text;
        }
    }
    return out;
}

// An unnamed mesh gets its index as a label, such as "mesh 0". ReadParsed accepts the same label
// as a choice, so names listed for the user can be typed back.
std::string MeshName(const tinygltf::Mesh& mesh, size_t index) {
    return mesh.name.empty() ? "mesh " + std::to_string(index) : Latin1FromUtf8(mesh.name);
}

// The loader's first line of complaint, without the JSON library's tag.
std::string FirstLine(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && (text[start] == '\n' || text[start] == ' ')) ++start;
    // Without a line break find gives npos, and npos - start is still large enough for substr to
    // take everything up to the end.
    std::string line = text.substr(start, text.find('\n', start) - start);
    // The tag is 16 characters long up to its second dot. "[json.exception.parse_error.101] parse
    // error" becomes "not valid JSON (parse error)"; a tag without its closing bracket leaves the
    // line as it is.
    if (line.compare(0, 16, "[json.exception.") == 0) {
        const size_t end = line.find("] ");
        if (end != std::string::npos) line = "not valid JSON (" + line.substr(end + 2) + ")";
    }
    return line.empty() ? "not a glTF file" : line;
}

// Put together byte by byte, so p needs no alignment and the host's byte order does not matter.
// The casts come before the shifts to keep a high top byte out of the sign bit of an int.
uint32_t LittleU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The .glb header and chunk lengths, checked here in full before the loader trusts them.
bool CheckGlbLayout(const std::vector<uint8_t>& bytes, std::string& why) {
    const uint64_t size = bytes.size();
    // The 12-byte file header and the 8-byte header of the first chunk make 20 bytes. Having them
    // all makes the fixed offsets 4, 8, 12 and 16 below readable.
    if (size < 20) {
        why = "the .glb file is truncated (" + std::to_string(size) + " bytes, shorter than its header)";
        return false;
    }
    const uint32_t version = LittleU32(&bytes[4]);
    const uint64_t length = LittleU32(&bytes[8]);
    const uint64_t jsonLength = LittleU32(&bytes[12]);
    if (version != 2) {
        why = "a .glb file of version " + std::to_string(version) + ", not 2";
        return false;
    }
    // The file may be longer than its header says, but not shorter. From here on length is the
    // bound, and it lies within the bytes held.
    if (length > size) {
        why = "the .glb file is truncated (its header says " + std::to_string(length) +
              " bytes, the file has " + std::to_string(size) + ")";
        return false;
    }
    if (LittleU32(&bytes[16]) != 0x4E4F534Au || jsonLength == 0) {
        why = "the .glb file does not start with its JSON chunk";
        return false;
    }
    // Added in 64 bits, so a chunk length near 4 GiB cannot wrap round to a small end.
    const uint64_t jsonEnd = 20 + jsonLength;
    if (jsonEnd > length) {
        why = "the .glb file is truncated (its JSON chunk reaches past its end)";
        return false;
    }
    if (jsonEnd < length) {
        // What follows the JSON must hold a chunk header of 8 bytes and the data it announces.
        // With length 100 and jsonEnd 80 there are 20 bytes left, so the chunk may claim up to 12.
        // The size test comes first because the second one reads four bytes at jsonEnd.
        if (length - jsonEnd < 8 || LittleU32(&bytes[jsonEnd]) > length - jsonEnd - 8) {
            why = "the .glb file is truncated (its binary chunk reaches past its end)";
            return false;
        }
    }
    return true;
}

// The loader turns extras into its own values recursively, one call per level: a hostile file
// could nest deep enough to exhaust the stack. glTF itself needs a handful of levels.
constexpr size_t kMaxJsonDepth = 100;

// Counts open brackets outside strings in a single pass without recursion. It does not check that
// the text is valid JSON, which is left to the loader; with a limit of 1, "[[" fails at the second
// bracket.
bool JsonDepthWithin(const uint8_t* text, size_t size, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it are still taken as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // A closing bracket with nothing open is ignored, as depth is unsigned and would wrap
            // round.
            --depth;
        }
    }
    return true;
}

// ---- Accessors ----

enum class Use { Position, Normal, TexCoord, Indices };

const char* UseName(Use use) {
    switch (use) {
        case Use::Position:
            return "POSITION";
        case Use::Normal:
            return "NORMAL";
        case Use::TexCoord:
            return "TEXCOORD_0";
        case Use::Indices:
            return "indices";
    }
    return "";
}

// An accessor checked against its view and buffer; data is null for one without a view, which
// reads as zeros.
struct Elements {
    // Points into a buffer of the loaded document and owns nothing, so it is valid for as long as
    // the document is left unchanged.
    const uint8_t* data = nullptr;
    size_t count = 0;
    // Bytes from the start of one element to the start of the next; at least the size of an
    // element.
    size_t stride = 0;
    int componentType = 0;
    size_t components = 0;
};

// An unknown type gives 0. CheckAccessor calls TypeFits first, which lets no such type through;
// otherwise the element size, and with it the stride it divides by, could be 0.
size_t ComponentSize(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        case TINYGLTF_COMPONENT_TYPE_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// Integer texture coordinates must be marked as normalised, because FloatAt divides them by the
// largest value of their type. A type added here also needs a case in FloatAt or IndexAt and a
// word in Needs.
bool TypeFits(Use use, const tinygltf::Accessor& a) {
    const int c = a.componentType;
    switch (use) {
        case Use::Position:
        case Use::Normal:
            return c == TINYGLTF_COMPONENT_TYPE_FLOAT && a.type == TINYGLTF_TYPE_VEC3;
        case Use::TexCoord:
            return a.type == TINYGLTF_TYPE_VEC2 &&
                   (c == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                    (a.normalized && (c == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                      c == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)));
        case Use::Indices:
            return a.type == TINYGLTF_TYPE_SCALAR &&
                   (c == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                    c == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT || c == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    }
    return false;
}

// The wording for the error message; it has to match what TypeFits accepts.
const char* Needs(Use use) {
    switch (use) {
        case Use::Position:
        case Use::Normal:
            return "float VEC3";
        case Use::TexCoord:
            return "float VEC2 or normalised unsigned byte or short VEC2";
        case Use::Indices:
            return "unsigned byte, short or int SCALAR";
    }
    return "";
}

// Checks everything about the accessor that its reading relies on; allocates nothing.
bool CheckAccessor(const tinygltf::Model& doc, int index, Use use, Elements& out, std::string& why) {
    const std::string what = std::string("its ") + UseName(use) + " accessor";
    if (index < 0 || static_cast<size_t>(index) >= doc.accessors.size()) {
        why = what + " " + std::to_string(index) + " is not in the file";
        return false;
    }
    const tinygltf::Accessor& a = doc.accessors[static_cast<size_t>(index)];
    const std::string named = what + " " + std::to_string(index);
    if (a.sparse.isSparse) {
        why = named + " is sparse, which the import does not read";
        return false;
    }
    if (!TypeFits(use, a)) {
        why = named + " holds the wrong type of elements (" + UseName(use) + " needs " + Needs(use) + ")";
        return false;
    }
    out = Elements{};
    out.count = a.count;
    out.componentType = a.componentType;
    out.components = static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type)));
    const size_t elementSize = ComponentSize(a.componentType) * out.components;
    out.stride = elementSize;
    // With no view, count is not held to the size of any buffer: a tiny file can announce billions
    // of elements. The caller must compare count with its own limits before it allocates for them.
    if (a.bufferView == -1) return true;
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= doc.bufferViews.size()) {
        why = named + " names buffer view " + std::to_string(a.bufferView) + ", which is not in the file";
        return false;
    }
    const tinygltf::BufferView& view = doc.bufferViews[static_cast<size_t>(a.bufferView)];
    const std::string viewName = "buffer view " + std::to_string(a.bufferView);
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= doc.buffers.size()) {
        why = viewName + " names buffer " + std::to_string(view.buffer) + ", which is not in the file";
        return false;
    }
    const std::vector<unsigned char>& buffer = doc.buffers[static_cast<size_t>(view.buffer)].data;
    const uint64_t bufferSize = buffer.size();
    // Written as a subtraction after the first comparison, because byteOffset + byteLength could
    // overflow with values from the file.
    if (view.byteOffset > bufferSize || view.byteLength > bufferSize - view.byteOffset) {
        why = viewName + " reaches past the end of its buffer";
        return false;
    }
    // A stride of 0 means that the elements are packed, so the element size set above stays. A
    // stride smaller than an element would make elements overlap.
    if (view.byteStride != 0) {
        if (view.byteStride < elementSize || view.byteStride > kMaxStride) {
            why = viewName + " has a stride of " + std::to_string(view.byteStride) +
                  " bytes, which does not fit " + named + "'s " + std::to_string(elementSize) +
                  "-byte elements";
            return false;
        }
        out.stride = view.byteStride;
    }
    const uint64_t length = view.byteLength;
    // The last element needs its own size and not a full stride. With 36 bytes, 12-byte elements
    // and stride 12, (36 - 12) / 12 = 2 allows count - 1 up to 2, so three elements. For count 0
    // the term count - 1 would wrap, hence the condition.
    if (a.count > 0) {
        // byteOffset + stride * (count - 1) + elementSize <= length, without overflowing.
        if (a.byteOffset > length || elementSize > length - a.byteOffset ||
            (a.count - 1) > (length - a.byteOffset - elementSize) / out.stride) {
            why = named + " reaches past the end of " + viewName;
            return false;
        }
    }
    if (a.count > 0) out.data = buffer.data() + view.byteOffset + a.byteOffset;
    return true;
}

// i and c must be below the count and components that CheckAccessor stored. Without data the
// result is 0, as for an accessor that has no buffer view.
float FloatAt(const Elements& e, size_t i, size_t c) {
    if (!e.data) return 0.0f;
    const uint8_t* p = e.data + i * e.stride + c * ComponentSize(e.componentType);
    switch (e.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            // Copied rather than read through a float pointer, since the offset and stride from
            // the file need not keep p aligned.
            std::memcpy(&f, p, sizeof f);
            return f;
        }
        // Maps the full range of the type to 0 to 1, so byte 255 gives 1.0; the short below does
        // the same with 65535.
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return static_cast<float>(p[0]) / 255.0f;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return static_cast<float>(p[0] | p[1] << 8) / 65535.0f;
        default:
            return 0.0f;
    }
}

uint32_t IndexAt(const Elements& e, size_t i) {
    if (!e.data) return 0;
    const uint8_t* p = e.data + i * e.stride;
    switch (e.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return static_cast<uint32_t>(p[0] | p[1] << 8);
        // TypeFits lets just three index types through, so what remains here is the unsigned int.
        default:
            return LittleU32(p);
    }
}

// ---- Placement ----

// 3x3 matrices in double, m[row][column].
struct M3 {
    // Starts as the identity, so a matrix that is never filled in changes nothing.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// A node's transform as a column-major 4x4 matrix, as glTF writes matrix.
using M4 = std::array<double, 16>;

M4 Identity4() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Element (row, column) lies at column * 4 + row. The product applies b to a vector first and a
// second, so a parent's matrix belongs on the left.
M4 Multiply4(const M4& a, const M4& b) {
    M4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = s;
        }
    return r;
}

bool AllFinite(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A matrix takes precedence over translation, rotation and scale. Otherwise the three are combined
// so that a point is scaled first, then rotated, then moved; a missing one keeps its neutral
// value.
bool LocalMatrix(const tinygltf::Node& node, M4& out, std::string& why) {
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16 || !AllFinite(node.matrix)) {
            why = "its matrix is not 16 finite numbers";
            return false;
        }
        std::copy(node.matrix.begin(), node.matrix.end(), out.begin());
        return true;
    }
    double t[3] = {0, 0, 0}, s[3] = {1, 1, 1}, q[4] = {0, 0, 0, 1};
    if ((!node.translation.empty() && node.translation.size() != 3) || !AllFinite(node.translation) ||
        (!node.scale.empty() && node.scale.size() != 3) || !AllFinite(node.scale) ||
        (!node.rotation.empty() && node.rotation.size() != 4) || !AllFinite(node.rotation)) {
        why = "its translation, rotation or scale is not a set of finite numbers";
        return false;
    }
    std::copy(node.translation.begin(), node.translation.end(), t);
    std::copy(node.scale.begin(), node.scale.end(), s);
    std::copy(node.rotation.begin(), node.rotation.end(), q);
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The negated comparison also catches NaN, for which length > 1e-12 is false. A quaternion of
    // all zeros ends here too, before the division.
    if (!(length > 1e-12) || !std::isfinite(length)) {
        why = "its rotation is not a rotation";
        return false;
    }
    // Divided by its length so that a quaternion slightly off unit length does not add a scale of
    // its own.
    const double x = q[0] / length, y = q[1] / length, z = q[2] / length, w = q[3] / length;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    out = Identity4();
    // Column col of the rotation is multiplied by the scale of that axis, which amounts to scaling
    // before rotating.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) out[col * 4 + row] = r[row][col] * s[col];
    // Elements 12 to 14 are the top three of the last column, where a column-major matrix holds
    // the translation.
    for (int row = 0; row < 3; ++row) out[12 + row] = t[row];
    return true;
}

// The parent of every node (-1 for a root), refusing a node with two parents and a cycle.
bool NodeParents(const tinygltf::Model& doc, std::vector<int>& parent, std::string& why) {
    const size_t count = doc.nodes.size();
    parent.assign(count, -1);
    for (size_t i = 0; i < count; ++i) {
        for (int child : doc.nodes[i].children) {
            if (child < 0 || static_cast<size_t>(child) >= count) {
                why = "node " + std::to_string(i) + " has child " + std::to_string(child) +
                      ", which is not in the file";
                return false;
            }
            // The parent is still -1 until a node is claimed, so a second claim shows at once.
            // This also stops a child that one node lists twice.
            if (parent[static_cast<size_t>(child)] != -1 || static_cast<size_t>(child) == i) {
                why = "node " + std::to_string(child) + " has two parents in the node hierarchy";
                if (static_cast<size_t>(child) == i) why = "node " + std::to_string(i) + " is its own child";
                return false;
            }
            parent[static_cast<size_t>(child)] = static_cast<int>(i);
        }
    }
    // With one parent each, a walk up that is longer than the node count goes round a cycle.
    std::vector<char> state(count, 0);  // 0 unseen, 1 on the current walk, 2 reaches a root
    // Walks upwards from each node and stops at a root or at a node that is already marked. Thanks
    // to the marks each node is walked once, however many nodes share the way up.
    for (size_t start = 0; start < count; ++start) {
        std::vector<size_t> walk;
        int node = static_cast<int>(start);
        while (node != -1 && state[static_cast<size_t>(node)] == 0) {
            state[static_cast<size_t>(node)] = 1;
            walk.push_back(static_cast<size_t>(node));
            node = parent[static_cast<size_t>(node)];
        }
        // The walk came back to a node that it marked itself. If nodes 0 and 1 are each other's
        // parent, the walk from 0 marks both and meets 0 again in state 1.
        if (node != -1 && state[static_cast<size_t>(node)] == 1) {
            why = "the node hierarchy has a cycle (through node " + std::to_string(node) + ")";
            return false;
        }
        // These nodes are known to lead to a root, so a later walk that reaches one of them can
        // stop there.
        for (size_t n : walk) state[n] = 2;
    }
    return true;
}

// The quaternion of a proper rotation matrix.
Quat QuatOfMatrix(const M3& r) {
    const auto& m = r.m;
    double q[4];
    const double trace = m[0][0] + m[1][1] + m[2][2];
    // The branch is chosen by the largest diagonal term so that s, four times the component it
    // yields, is not close to zero when the others are divided by it. The identity has trace 3, so
    // s = 4 and w = 1. A half turn about x has the diagonal 1, -1, -1 and takes the next branch,
    // with s = 4, x = 1 and w = 0.
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q[3] = 0.25 * s;
        q[0] = (m[2][1] - m[1][2]) / s;
        q[1] = (m[0][2] - m[2][0]) / s;
        q[2] = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
        q[3] = (m[2][1] - m[1][2]) / s;
        q[0] = 0.25 * s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
        q[3] = (m[0][2] - m[2][0]) / s;
        q[0] = (m[0][1] + m[1][0]) / s;
        q[1] = 0.25 * s;
        q[2] = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
        q[3] = (m[1][0] - m[0][1]) / s;
        q[0] = (m[0][2] + m[2][0]) / s;
        q[1] = (m[1][2] + m[2][1]) / s;
        q[2] = 0.25 * s;
    }
    // q and -q are the same rotation; the one with w not negative is returned, so that equal
    // matrices do not give opposite signs. The division by the length evens out rounding.
    const double sign = q[3] < 0.0 ? -1.0 : 1.0;
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return Quat{static_cast<float>(sign * q[0] / length), static_cast<float>(sign * q[1] / length),
                static_cast<float>(sign * q[2] / length), static_cast<float>(sign * q[3] / length)};
}

// What the node's transform leaves to the vertices: a matrix in the level's axes, and whether
// it mirrors (then each triangle's winding is turned so that its front stays its front).
struct Bake {
    // While false, the matrices are not applied and the vertices keep the coordinates they have
    // after ToZUp.
    bool active = false;
    M3 positions;  // applied to positions
    M3 normals;    // the inverse transpose, applied to normals (then renormalised)
    bool mirror = false;
};

// Negative for a matrix that mirrors and 0 for one that flattens; PlaceNode tests for both.
double Det(const M3& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// det must not be 0, which PlaceNode makes sure of. Normals need this matrix to stay perpendicular
// to their surface when the scale differs between axes.
M3 InverseTranspose(const M3& a, double det) {
    const auto& m = a.m;
    M3 r;
    // The cofactor matrix over the determinant is the inverse's transpose.
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[0][2] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[1][0] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][0] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[2][1] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// The node's world matrix, from the scene's root down, split into the instance's placement
// (in the level's axes) and what is baked into the vertices.
bool PlaceNode(const tinygltf::Model& doc, const std::vector<int>& parent, size_t nodeIndex,
               GltfPlacement& placement, Bake& bake, std::string& why) {
    // Collected from the node up to its root and applied in reverse. The climb ends because
    // NodeParents has refused cycles, so it must have succeeded before this is called.
    std::vector<size_t> chain;
    for (int n = static_cast<int>(nodeIndex); n != -1; n = parent[static_cast<size_t>(n)])
        chain.push_back(static_cast<size_t>(n));
    M4 world = Identity4();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        M4 local;
        if (!LocalMatrix(doc.nodes[*it], local, why)) {
            why = "node " + Quoted(Latin1FromUtf8(doc.nodes[*it].name)) + ": " + why;
            return false;
        }
        world = Multiply4(world, local);
    }
    // In the level's axes: A = C^-1 M C and t' = C^-1 t, C (x, y, z) -> (x, z, -y).
    // C^-1 takes a glTF vector (x, y, z) to (x, -z, y).
    double g[3][3];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) g[row][col] = world[col * 4 + row];
    // Row i of C^-1 M picks glTF row: level x = g x, level y = -(g z), level z = g y.
    const int rowOf[3] = {0, 2, 1};
    const double rowSign[3] = {1, -1, 1};
    // Column j of (C^-1 M) C: C's column j is glTF axis: level x -> (1,0,0), level y -> (0,0,-1),
    // level z -> (0,1,0).
    const int colOf[3] = {0, 2, 1};
    const double colSign[3] = {1, -1, 1};
    // Reorders and re-signs the matrix for the level's axes. A glTF scale of (2, 3, 4) turns into
    // the diagonal (2, 4, 3): level y takes glTF z with both signs negative, which cancel, and
    // level z takes glTF y.
    M3 a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a.m[i][j] = rowSign[i] * colSign[j] * g[rowOf[i]][colOf[j]];
    const double t[3] = {world[12], world[13], world[14]};
    // The same turn as ToZUp makes: a translation of (1, 2, 3) becomes (1, -3, 2).
    const double tl[3] = {t[0], -t[2], t[1]};
    placement.position =
        Vec3{static_cast<float>(tl[0]), static_cast<float>(tl[1]), static_cast<float>(tl[2])};
    // Tested after the conversion to float, because a finite double can be too large for one.
    if (!std::isfinite(placement.position.x) || !std::isfinite(placement.position.y) ||
        !std::isfinite(placement.position.z)) {
        why = "the node places its mesh at a position that is not a finite number";
        return false;
    }

    // The length of column j is how far a unit step along axis j is stretched.
    double scale[3];
    for (int j = 0; j < 3; ++j)
        scale[j] = std::sqrt(a.m[0][j] * a.m[0][j] + a.m[1][j] * a.m[1][j] + a.m[2][j] * a.m[2][j]);
    const double det = Det(a);
    // A determinant of 0 has no inverse, and a zero column cannot be divided by its length further
    // down. The form !(x > 0.0) catches NaN as well.
    if (!std::isfinite(det) || det == 0.0 || !(scale[0] > 0.0 && scale[1] > 0.0 && scale[2] > 0.0) ||
        !std::isfinite(scale[0] * scale[1] * scale[2])) {
        why = "the node scales its mesh to nothing or beyond any number";
        return false;
    }
    bool shear = false;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            // For perpendicular columns the dot product is 0. It is measured against the product
            // of their lengths, so the tolerance does not depend on the scale. Columns (1, 0, 0)
            // and (0.5, 1, 0) give 0.5 and count as shear, which can arise when a rotated child
            // sits under an unevenly scaled parent.
            const double dot = a.m[0][i] * a.m[0][j] + a.m[1][i] * a.m[1][j] + a.m[2][i] * a.m[2][j];
            if (std::fabs(dot) > 1e-6 * scale[i] * scale[j]) shear = true;
        }
    const bool mirror = det < 0.0;
    // A rotation and a single scale can express neither shear nor mirroring, so the whole 3x3
    // matrix goes into the vertices. The placement keeps its position and gets a default rotation
    // and scale 1; otherwise the transform would act twice.
    if (shear || mirror) {
        bake.active = true;
        bake.positions = a;
        bake.normals = InverseTranspose(a, det);
        bake.mirror = mirror;
        placement.rotation = Quat{};
        placement.scale = 1.0f;
        return true;
    }
    // Dividing each column by its length leaves a pure rotation. Mirrored and sheared matrices
    // have returned above, which is what QuatOfMatrix relies on.
    M3 rotation;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation.m[i][j] = a.m[i][j] / scale[j];
    placement.rotation = QuatOfMatrix(rotation);
    const double largest = std::max(scale[0], std::max(scale[1], scale[2]));
    const double smallest = std::min(scale[0], std::min(scale[1], scale[2]));
    // Scales that agree to one part in a million count as uniform and stay in the placement, so
    // the vertices are not changed. For 2, 2 and 2.000001 the difference is 0.000001 and the
    // allowance about 0.000002.
    if (largest - smallest <= 1e-6 * largest) {
        placement.scale = static_cast<float>((scale[0] + scale[1] + scale[2]) / 3.0);
        // Tested again as a float, since a tiny double can become 0 and a huge one infinite.
        if (!std::isfinite(placement.scale) || !(placement.scale > 0.0f)) {
            why = "the node scales its mesh to nothing or beyond any number";
            return false;
        }
        return true;
    }
    // Uneven scale without shear: the stretch along each axis goes into the vertices and the
    // rotation stays in the placement. That gives the same result because the matrix is the
    // rotation times the diagonal of scales, so the scaling comes first.
    placement.scale = 1.0f;
    bake.active = true;
    bake.positions = M3{};
    bake.normals = M3{};
    for (int j = 0; j < 3; ++j) {
        bake.positions.m[j][j] = scale[j];
        // The inverse transpose of a diagonal matrix is the diagonal of reciprocals.
        bake.normals.m[j][j] = 1.0 / scale[j];
    }
    return true;
}

// Calculated in double and then narrowed, so a component of the result can still be infinite;
// ReadPrimitive tests for that.
Vec3 Apply(const M3& m, const Vec3& v) {
    const double x = v.x, y = v.y, z = v.z;
    return Vec3{static_cast<float>(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z),
                static_cast<float>(m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z),
                static_cast<float>(m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z)};
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// glTF's Y-up to the level's Z-up, the inverse of the export's turn.
Vec3 ToZUp(float x, float y, float z) {
    return Vec3{x, -z, y};
}

// ---- The mesh ----

struct MeshReader {
    // The document and the bake are held by reference and must outlive the reader.
    const tinygltf::Model& doc;
    std::string meshName;
    // Running totals over all primitives read so far, because the limits hold for the mesh as a
    // whole.
    size_t points = 0, triangles = 0;
    const Bake& bake;

    std::string Limit(const char* what, size_t count, size_t most) const {
        return "the mesh " + Quoted(meshName) + " has " + std::to_string(count) + " " + what +
               ", more than the " + std::to_string(most) + " an imported mesh may have";
    }

    // One primitive; false with why. A primitive that draws no triangles gives an empty part.
    bool ReadPrimitive(const tinygltf::Primitive& primitive, size_t index, GltfMeshPart& part,
                       std::vector<std::string>& notes, std::string& why) {
        const std::string at = "primitive " + std::to_string(index);
        const std::string where = at + " of mesh " + Quoted(meshName);
        const int mode = primitive.mode;
        // Points and the three kinds of lines have no surface. The part stays empty, ReadParsed
        // drops it, and the note tells the user what was left out.
        if (mode >= 0 && mode <= 3) {
            notes.push_back(where + (mode == 0 ? " draws points" : " draws lines") + ": left out");
            return true;
        }
        // The accepted modes are 4 for separate triangles, 5 for a strip and 6 for a fan.
        if (mode < 4 || mode > 6) {
            why = where + " has the unknown mode " + std::to_string(mode);
            return false;
        }
        // -1 stands for no material and is passed on as it is; other values must be an index into
        // the document's materials.
        if (primitive.material < -1 || primitive.material >= static_cast<int>(doc.materials.size())) {
            why = where + " names material " + std::to_string(primitive.material) +
                  ", which is not in the file";
            return false;
        }
        part.material = primitive.material;
        const auto attribute = [&](const char* name) {
            const auto found = primitive.attributes.find(name);
            // A missing attribute gives -2 and not -1, so that a bad index of -1 written in the
            // file still reaches CheckAccessor and is reported.
            return found == primitive.attributes.end() ? -2 : found->second;
        };
        const int positionIndex = attribute("POSITION");
        if (positionIndex == -2) {
            why = where + " has no positions";
            return false;
        }
        Elements positions, normals, uvs, indices;
        if (!CheckAccessor(doc, positionIndex, Use::Position, positions, why)) {
            why = where + ": " + why;
            return false;
        }
        // points never exceeds the limit, because each primitive passes this test before it is
        // added, so the subtraction cannot wrap. The test must also come before the resize below,
        // as the count may come from an accessor with no data behind it.
        if (positions.count > kMaxImportPoints - points) {
            // The sum in the message stops at the largest size_t instead of wrapping round to a
            // small number.
            why = Limit("points",
                        points + std::min(positions.count, std::numeric_limits<size_t>::max() - points),
                        kMaxImportPoints);
            return false;
        }
        const size_t count = positions.count;
        const int normalIndex = attribute("NORMAL");
        const int uvIndex = attribute("TEXCOORD_0");
        // Both attributes are optional, but one that is there must have an element for each
        // position, since the same index reads all of them.
        for (auto [accessor, use, elements] :
             {std::tuple{normalIndex, Use::Normal, &normals}, std::tuple{uvIndex, Use::TexCoord, &uvs}}) {
            if (accessor == -2) continue;
            if (!CheckAccessor(doc, accessor, use, *elements, why)) {
                why = where + ": " + why;
                return false;
            }
            if (elements->count != count) {
                why = where + " has " + std::to_string(elements->count) + " " + UseName(use) +
                      " elements for " + std::to_string(count) + " positions";
                return false;
            }
        }
        // Without indices the points are used in file order, as if the indices were 0, 1, 2 and so
        // on.
        size_t indexCount = count;
        if (primitive.indices != -1) {
            if (!CheckAccessor(doc, primitive.indices, Use::Indices, indices, why)) {
                why = where + ": " + why;
                return false;
            }
            indexCount = indices.count;
        }
        // Stops a huge count before order is allocated. A strip or fan of n indices draws n - 2
        // triangles; n is above kMaxIndices here, so the subtraction cannot wrap.
        if (indexCount > kMaxIndices) {
            const size_t drawn = mode == TINYGLTF_MODE_TRIANGLES ? indexCount / 3 : indexCount - 2;
            why = Limit("triangles", drawn, kMaxImportTriangles);
            return false;
        }
        // Strips and fans need no such test: with fewer than three indices their loop does not run
        // and the part stays empty.
        if (mode == TINYGLTF_MODE_TRIANGLES && indexCount % 3 != 0) {
            why = where + " has " + std::to_string(indexCount) +
                  " indices for its triangles, not a multiple of 3";
            return false;
        }

        // Everything is in bounds and within the limits: read.
        points += count;
        part.positions.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const float x = FloatAt(positions, i, 0), y = FloatAt(positions, i, 1),
                        z = FloatAt(positions, i, 2);
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                why = "the mesh " + Quoted(meshName) + " has a position that is not a finite number (" + at +
                      ", point " + std::to_string(i) + ")";
                return false;
            }
            // The turn comes before the bake because the bake's matrix is already in the level's
            // axes.
            Vec3 p = ToZUp(x, y, z);
            if (bake.active) p = Apply(bake.positions, p);
            // A finite position can still overflow a float once it has been multiplied by a large
            // scale.
            if (!Finite(p)) {
                why = "the node's transform takes a position of the mesh " + Quoted(meshName) +
                      " beyond any number";
                return false;
            }
            part.positions[i] = p;
        }
        std::vector<uint32_t> order(indexCount);
        for (size_t i = 0; i < indexCount; ++i) {
            order[i] = primitive.indices != -1 ? IndexAt(indices, i) : static_cast<uint32_t>(i);
            // Each index is checked before it is stored in a triangle, so the loops further down
            // can use triangle corners on positions and normals without another test.
            if (order[i] >= count) {
                why = "the mesh " + Quoted(meshName) + " has an index out of range (" + at + ": index " +
                      std::to_string(order[i]) + " of " + std::to_string(count) + " points)";
                return false;
            }
        }
        const auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
            // Mirroring turns a triangle's front to the back. Swapping two corners, (0, 1, 2) to
            // (0, 2, 1), turns it round again.
            if (bake.mirror) std::swap(b, c);
            part.triangles.insert(part.triangles.end(), {a, b, c});
        };
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            part.triangles.reserve(indexCount);
            // Separate triangles are taken over as they are, including those that repeat a corner;
            // the strips and fans below leave such triangles out.
            for (size_t i = 0; i + 2 < indexCount; i += 3) add(order[i], order[i + 1], order[i + 2]);
        } else {
            for (size_t i = 0; i + 2 < indexCount; ++i) {
                uint32_t a, b, c;
                if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                    // Odd triangles of a strip run the other way round, so their first two corners
                    // are swapped. Indices 0, 1, 2, 3 give (0, 1, 2) and then (2, 1, 3), which
                    // face the same side.
                    a = i % 2 == 0 ? order[i] : order[i + 1];
                    b = i % 2 == 0 ? order[i + 1] : order[i];
                    c = order[i + 2];
                } else {
                    // All triangles of a fan share its first index, so 0, 1, 2, 3 give (1, 2, 0)
                    // and (2, 3, 0).
                    a = order[i + 1];
                    b = order[i + 2];
                    c = order[0];
                }
                // Strips often repeat an index to join two pieces; the triangles this makes have
                // no area.
                if (a == b || b == c || a == c) continue;
                add(a, b, c);
            }
        }
        triangles += part.triangles.size() / 3;
        // The earlier test on indices looks at one primitive; this one catches several that exceed
        // the limit together.
        if (triangles > kMaxImportTriangles) {
            why = Limit("triangles", triangles, kMaxImportTriangles);
            return false;
        }

        part.hasUvs = uvIndex != -2;
        // Filled with zeros in either case, so uvs has two entries for each point even when hasUvs
        // is false.
        part.uvs.assign(2 * count, 0.0f);
        if (part.hasUvs) {
            for (size_t i = 0; i < count; ++i) {
                const float u = FloatAt(uvs, i, 0), v = FloatAt(uvs, i, 1);
                if (!std::isfinite(u) || !std::isfinite(v)) {
                    why = "the mesh " + Quoted(meshName) +
                          " has a texture coordinate that is not a finite number (" + at + ", point " +
                          std::to_string(i) + ")";
                    return false;
                }
                part.uvs[2 * i] = u;
                part.uvs[2 * i + 1] = v;
            }
        }

        // The file's normals where they are usable; smooth ones for the others.
        part.normals.assign(count, Vec3{});
        // Marks the points whose normal has to be worked out from the faces: all of them when the
        // file has no normals, otherwise the ones found unusable below.
        std::vector<bool> smooth(count, normalIndex == -2);
        bool anySmooth = normalIndex == -2;
        for (size_t i = 0; i < count && normalIndex != -2; ++i) {
            Vec3 n = ToZUp(FloatAt(normals, i, 0), FloatAt(normals, i, 1), FloatAt(normals, i, 2));
            if (bake.active) {
                // The inverse transpose changes a normal's length, so it is brought back to 1. A
                // result of zero or infinite length is left alone and sorted out by the test that
                // follows.
                n = Apply(bake.normals, n);
                const float length = Length(n);
                if (length > 0.0f && std::isfinite(length)) n = Scale(n, 1.0f / length);
            }
            const float length = Length(n);
            // Catches zero, infinite and NaN normals. A normal accessor without a buffer view
            // reads as zeros, so all of its points end up here.
            if (!(length > 0.0f) || !std::isfinite(length)) {
                smooth[i] = true;
                anySmooth = true;
            } else {
                part.normals[i] = n;
            }
        }
        if (anySmooth) {
            // Each face's normal, as long as twice its area, summed at its corners.
            std::vector<double> sum(3 * count, 0.0);
            // Uses the finished positions and the finished winding, so the sums already allow for
            // baking and mirroring. Corners (0, 0, 0), (1, 0, 0), (0, 1, 0) add (0, 0, 1) to each
            // of the three; a larger face pulls harder on the result.
            for (size_t t = 0; t + 2 < part.triangles.size(); t += 3) {
                const uint32_t* v = &part.triangles[t];
                const Vec3& p0 = part.positions[v[0]];
                const Vec3& p1 = part.positions[v[1]];
                const Vec3& p2 = part.positions[v[2]];
                const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
                const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
                const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
                for (int k = 0; k < 3; ++k)
                    for (int c = 0; c < 3; ++c) sum[3 * v[k] + c] += n[c];
            }
            for (size_t i = 0; i < count; ++i) {
                if (!smooth[i]) continue;
                const double x = sum[3 * i], y = sum[3 * i + 1], z = sum[3 * i + 2];
                const double length = std::sqrt(x * x + y * y + z * z);
                // A point that no triangle uses, or whose faces cancel out, has no direction of
                // its own and gets one that points straight up.
                part.normals[i] = length > 0.0 && std::isfinite(length)
                                      ? Vec3{static_cast<float>(x / length), static_cast<float>(y / length),
                                             static_cast<float>(z / length)}
                                      : Vec3{0.0f, 0.0f, 1.0f};
            }
        }
        return true;
    }
};

// Reduces an image's uri to a bare file name: "textures/My%20Rock.bmp" gives "My Rock.bmp". An
// image embedded as a data: uri has no file and gives an empty string.
std::string ImageFileOf(const std::string& uri) {
    if (uri.empty() || uri.compare(0, 5, "data:") == 0) return std::string();
    std::string decoded;
    for (size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // A % without two hex digits after it is kept as an ordinary character.
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            decoded += uri[i];
        }
    }
    // Split after decoding, so a separator written as %2F or %5C counts too.
    const size_t slash = decoded.find_last_of("/\\");
    return Latin1FromUtf8(slash == std::string::npos ? decoded : decoded.substr(slash + 1));
}

GltfMaterialInfo MaterialInfo(const tinygltf::Model& doc, const tinygltf::Material& material) {
    GltfMaterialInfo info;
    info.name = Latin1FromUtf8(material.name);
    const tinygltf::Value& extras = material.extras;
    // Leaves out untouched and returns false when the key is missing or is not a string, so the
    // field keeps its default.
    const auto text = [&](const char* key, std::string& out) {
        if (!extras.IsObject() || !extras.Has(key)) return false;
        const tinygltf::Value& value = extras.Get(key);
        if (!value.IsString()) return false;
        out = Latin1FromUtf8(value.Get<std::string>());
        return true;
    };
    // The "texture" key alone decides hasLevelNames; opacity and bump are optional extras whose
    // absence is not reported.
    info.hasLevelNames = text("texture", info.texture);
    text("opacity", info.opacity);
    text("bump", info.bump);
    const std::vector<double>& factor = material.pbrMetallicRoughness.baseColorFactor;
    for (size_t i = 0; i < 4 && i < factor.size(); ++i) {
        const double f = factor[i];
        // Limits each component to 0 to 1, and NaN becomes 1. Components beyond the fourth are
        // ignored, and missing ones keep the default of info.
        info.baseColour[i] = std::isnan(f) ? 1.0f : static_cast<float>(std::min(1.0, std::max(0.0, f)));
    }
    const int texture = material.pbrMetallicRoughness.baseColorTexture.index;
    // A bad texture or image index does not fail the import; the material merely ends up without a
    // base colour texture.
    if (texture >= 0 && static_cast<size_t>(texture) < doc.textures.size()) {
        const int source = doc.textures[static_cast<size_t>(texture)].source;
        if (source >= 0 && static_cast<size_t>(source) < doc.images.size()) {
            const tinygltf::Image& image = doc.images[static_cast<size_t>(source)];
            info.hasBaseColourTexture = true;
            info.imageName = Latin1FromUtf8(image.name);
            info.imageFile = ImageFileOf(image.uri);
        }
    }
    return info;
}

// Accepts the name in the file's own bytes or in the Latin-1 form that messages show. An unnamed
// item never matches, not even an empty wanted name.
bool NameMatches(const std::string& fileName, const std::string& wanted) {
    return !fileName.empty() && (fileName == wanted || Latin1FromUtf8(fileName) == wanted);
}

std::string MeshList(const tinygltf::Model& doc) {
    std::string list;
    for (size_t i = 0; i < doc.meshes.size(); ++i) list += (i ? ", " : "") + MeshName(doc.meshes[i], i);
    return list;
}

// Parses the bytes with the loader; the folder guard limits what it reads besides them.
bool Parse(const std::vector<uint8_t>& bytes, const std::string& folder, tinygltf::Model& doc,
           std::string& why) {
    if (bytes.empty()) {
        why = "the file is empty";
        return false;
    }
    // ReadCapped has applied this limit already to files, but bytes can also come straight from
    // memory. It also keeps the size within the unsigned int that the loader takes.
    if (bytes.size() > kMaxGltfFileBytes) {
        why = "the file is larger than " + std::to_string(kMaxGltfFileBytes >> 20) + " MiB";
        return false;
    }
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (binary) {
        if (!CheckGlbLayout(bytes, why)) return false;
    } else {
        // Steps over a UTF-8 byte order mark and white space to find the opening brace. strchr
        // also finds the terminating zero of its list, so a zero byte has to be excluded
        // separately.
        size_t first = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        while (first < bytes.size() && std::strchr(" \t\r\n", bytes[first]) && bytes[first] != 0) ++first;
        if (first >= bytes.size() || bytes[first] != '{') {
            why = "not a glTF file (neither a .glb nor JSON)";
            return false;
        }
    }
    const size_t jsonStart = binary ? 20 : 0;
    // For a .glb the length comes from the chunk header, which CheckGlbLayout has found to lie
    // within the bytes.
    const size_t jsonSize = binary ? LittleU32(&bytes[12]) : bytes.size();
    if (!JsonDepthWithin(bytes.data() + jsonStart, jsonSize, kMaxJsonDepth)) {
        why = "its JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    FolderGuard guard(folder);
    tinygltf::FsCallbacks fs{};
    fs.FileExists = &GuardedFileExists;
    fs.ExpandFilePath = &UnchangedPath;
    fs.ReadWholeFile = &GuardedReadWholeFile;
    fs.WriteWholeFile = &NoWriting;
    // The callbacks receive this address, so the guard must stay alive until loading has ended.
    fs.user_data = &guard;
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&KeepImageUndecoded, nullptr);
    std::string err, warn;
    // Takes off the trailing slash that the constructor added, except when the folder is the root,
    // where nothing would be left.
    const std::string base =
        guard.prefix.size() > 1 ? guard.prefix.substr(0, guard.prefix.size() - 1) : guard.prefix;
    const bool ok =
        binary ? loader.LoadBinaryFromMemory(&doc, &err, &warn, bytes.data(),
                                             static_cast<unsigned int>(bytes.size()), base)
               : loader.LoadASCIIFromString(&doc, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<unsigned int>(bytes.size()), base);
    if (!ok) {
        // The guard's reason says which file was refused and why, so it goes before the loader's
        // more general complaint.
        why = !guard.refusal.empty() ? guard.refusal : FirstLine(err);
        return false;
    }
    return true;
}

bool ReadParsed(const tinygltf::Model& doc, const GltfMeshChoice& choice, GltfMeshData& out,
                std::string& why) {
    if (!choice.mesh.empty() && !choice.node.empty()) {
        why = "choose either a mesh or a node, not both";
        return false;
    }
    std::vector<int> parent;
    // Runs for a mesh choice as well, so a broken hierarchy is refused whatever was chosen.
    if (!NodeParents(doc, parent, why)) return false;
    if (doc.meshes.empty()) {
        why = "the file holds no mesh";
        return false;
    }
    size_t meshIndex = 0;
    int nodeIndex = -1;
    if (!choice.node.empty()) {
        // If several nodes share the name, the first one in the file is taken.
        for (size_t i = 0; i < doc.nodes.size() && nodeIndex < 0; ++i)
            if (NameMatches(doc.nodes[i].name, choice.node)) nodeIndex = static_cast<int>(i);
        if (nodeIndex < 0) {
            why = "no node is named " + Quoted(choice.node);
            return false;
        }
        const int mesh = doc.nodes[static_cast<size_t>(nodeIndex)].mesh;
        if (mesh < 0 || static_cast<size_t>(mesh) >= doc.meshes.size()) {
            why = "the node " + Quoted(choice.node) + " has no mesh";
            return false;
        }
        meshIndex = static_cast<size_t>(mesh);
    } else if (!choice.mesh.empty()) {
        bool found = false;
        // Real names are tried before the labels of unnamed meshes. A mesh that is really called
        // "mesh 1" is therefore found even when the second mesh has no name.
        for (size_t i = 0; i < doc.meshes.size() && !found; ++i)
            if (NameMatches(doc.meshes[i].name, choice.mesh)) {
                meshIndex = i;
                found = true;
            }
        for (size_t i = 0; i < doc.meshes.size() && !found; ++i)
            if (doc.meshes[i].name.empty() && MeshName(doc.meshes[i], i) == choice.mesh) {
                meshIndex = i;
                found = true;
            }
        if (!found) {
            why = "no mesh is named " + Quoted(choice.mesh) + " (its meshes: " + MeshList(doc) + ")";
            return false;
        }
    } else if (doc.meshes.size() > 1) {
        // FileError recognises the leading "holds " and leaves out the colon, so the two texts
        // must be changed together.
        why = "holds " + std::to_string(doc.meshes.size()) +
              " meshes; choose one with --mesh: " + MeshList(doc);
        return false;
    }

    out = GltfMeshData{};
    // For a mesh chosen without a node this stays inactive, and the vertices get nothing but the
    // turn to Z-up.
    Bake bake;
    if (nodeIndex >= 0) {
        out.fromNode = true;
        if (!PlaceNode(doc, parent, static_cast<size_t>(nodeIndex), out.placement, bake, why)) return false;
    }
    const tinygltf::Mesh& mesh = doc.meshes[meshIndex];
    out.meshName = MeshName(mesh, meshIndex);
    MeshReader reader{doc, out.meshName, 0, 0, bake};
    for (size_t i = 0; i < mesh.primitives.size(); ++i) {
        GltfMeshPart part;
        if (!reader.ReadPrimitive(mesh.primitives[i], i, part, out.notes, why)) return false;
        // Empty parts, such as points and lines, are dropped, so a part's place in out.parts need
        // not be the primitive's index.
        if (!part.triangles.empty()) out.parts.push_back(std::move(part));
    }
    if (out.parts.empty()) {
        why = "the mesh " + Quoted(out.meshName) + " has no triangles";
        return false;
    }
    out.materials.reserve(doc.materials.size());
    // All materials are kept in file order, used or not, because part.material is an index into
    // this list.
    for (const tinygltf::Material& material : doc.materials)
        out.materials.push_back(MaterialInfo(doc, material));
    return true;
}

// "FILE: reason", or "FILE reason" for the reasons that read as a sentence about the file.
std::string FileError(const std::string& file, const std::string& why) {
    return why.compare(0, 6, "holds ") == 0 ? file + " " + why : file + ": " + why;
}

std::string FolderOf(const std::string& path) {
    return DirectoryPart(path);
}

}  // namespace

// Exceptions from the loader or from allocation end here and become an error text. On failure out
// is emptied, so the caller never sees a half-read mesh.
bool ReadGltfMeshFromMemory(const std::vector<uint8_t>& bytes, const std::string& folder,
                            const std::string& displayName, const GltfMeshChoice& choice, GltfMeshData& out,
                            std::string& error) {
    std::string why;
    try {
        tinygltf::Model doc;
        if (Parse(bytes, folder, doc, why) && ReadParsed(doc, choice, out, why)) return true;
    } catch (const std::bad_alloc&) {
        why = "not enough memory to read it";
    } catch (const std::exception& e) {
        why = std::string("cannot be read (") + e.what() + ")";
    }
    out = GltfMeshData{};
    error = FileError(displayName, why);
    return false;
}

bool ReadGltfMesh(const std::string& path, const GltfMeshChoice& choice, GltfMeshData& out,
                  std::string& error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadCapped(path, kMaxGltfFileBytes, bytes, why)) {
        out = GltfMeshData{};
        error = FileError(path, why);
        return false;
    }
    // The file's own folder becomes the one place from which the guard lets further files be read.
    return ReadGltfMeshFromMemory(bytes, FolderOf(path), path, choice, out, error);
}

// Parses the file but does not look at its hierarchy or accessors, so a mesh listed here can still
// be refused by ReadGltfMesh. A file without meshes gives true and an empty list.
bool ListGltfMeshes(const std::string& path, std::vector<std::string>& names, std::string& error) {
    names.clear();
    std::vector<uint8_t> bytes;
    std::string why;
    try {
        tinygltf::Model doc;
        if (ReadCapped(path, kMaxGltfFileBytes, bytes, why) && Parse(bytes, FolderOf(path), doc, why)) {
            for (size_t i = 0; i < doc.meshes.size(); ++i) names.push_back(MeshName(doc.meshes[i], i));
            return true;
        }
    } catch (const std::bad_alloc&) {
        why = "not enough memory to read it";
    } catch (const std::exception& e) {
        why = std::string("cannot be read (") + e.what() + ")";
    }
    names.clear();
    error = FileError(path, why);
    return false;
}

}  // namespace korvex
