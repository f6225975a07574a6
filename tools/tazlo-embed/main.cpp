// tazlo-embed UI_DIST OUT_DIR: compresses every file of the interface build
// with brotli and writes the asset table (asset_table.cpp) and the blobs it
// points at (asset_blobs.S, .incbin of cached compressed files). Compressed
// files are cached by content hash under OUT_DIR/cache, and outputs are only
// rewritten when their text changes, so an unchanged interface costs nothing.
#include <brotli/encode.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One file of the interface build. main fills path and source while it walks the folder, and a
// worker thread fills the rest. digest_hex and script_hash are the same SHA-256 of the
// uncompressed bytes, in hex and in base64. stored is the compressed length, size the uncompressed
// one.
struct File {
    std::string path;  // "/assets/x.js"
    fs::path source;
    std::string digest_hex;
    std::string script_hash;  // for .js
    fs::path blob;
    std::size_t stored = 0;
    std::size_t size = 0;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns true without touching the file when it already holds this text, so its timestamp stays
// and a build tool sees no change. Otherwise the text goes to a neighbouring .tmp file that is
// renamed over the target, so readers never meet a half-written one.
bool write_if_changed(const fs::path& p, const std::string& text) {
    std::error_code ec;
    if (fs::exists(p, ec) && read_file(p) == text) return true;
    fs::path tmp = p;
    tmp += ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return false;
    }
    fs::rename(tmp, p, ec);
    return !ec;
}

std::string hex(const unsigned char* d, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += fmt::format("{:02x}", d[i]);
    return s;
}

std::string b64(const unsigned char* d, std::size_t n) {
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. A 32-byte digest gives 4 *
    // 11 + 1 = 45 bytes of room, and the resize then cuts to the 44 characters returned.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

bool compress(const std::string& in, std::string& out) {
    out.resize(BrotliEncoderMaxCompressedSize(in.size()) + 1024);
    // n goes in as the room available and comes back as the bytes used.
    std::size_t n = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const uint8_t*>(in.data()), &n,
                               reinterpret_cast<uint8_t*>(out.data())))
        return false;
    out.resize(n);
    return true;
}

// A C++ string literal of arbitrary text.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) out += fmt::format("\\{:03o}", c);
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: tazlo-embed <interface build folder> <output folder>\n");
        return 2;
    }
    fs::path dist = argv[1];
    // Made absolute because blob paths end up in .incbin lines, which must resolve from whatever
    // folder the assembler runs in.
    fs::path out = fs::absolute(argv[2]);
    std::error_code ec;
    if (!fs::is_regular_file(dist / "index.html", ec)) {
        std::fprintf(stderr, "tazlo-embed: %s has no index.html; build the interface first (cd ui && npm run build)\n",
                     dist.c_str());
        return 1;
    }
    fs::create_directories(out / "cache", ec);

    std::vector<File> files;
    for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
        const auto name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {  // build stamps and hidden files stay out
            // Skipping the entry alone would still let the iterator descend into a hidden folder.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        File f;
        f.source = it->path();
        f.path = "/" + fs::relative(it->path(), dist).generic_string();
        files.push_back(std::move(f));
    }
    // Directory order is unspecified, and the position in this list becomes the number in
    // tazlo_asset_N. Sorting keeps both outputs identical from run to run.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic counter hands each index to one thread, so workers fill their own File
        // without a lock. The vector must not grow while they run.
        for (std::size_t i; (i = next++) < files.size();) {
            File& f = files[i];
            std::string raw = read_file(f.source);
            f.size = raw.size();
            unsigned char d[SHA256_DIGEST_LENGTH];
            SHA256(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), d);
            f.digest_hex = hex(d, sizeof d);
            if (f.path.size() > 3 && f.path.compare(f.path.size() - 3, 3, ".js") == 0)
                f.script_hash = "'sha256-" + b64(d, sizeof d) + "'";
            f.blob = out / "cache" / (f.digest_hex + ".br");
            std::error_code e;
            // A blob is found by the digest of the uncompressed bytes alone, so changed
            // compression settings take effect only once the cache is emptied.
            if (fs::exists(f.blob, e)) {
                f.stored = fs::file_size(f.blob, e);
                continue;
            }
            std::string packed;
            if (!compress(raw, packed) || !write_if_changed(f.blob, packed)) {
                std::fprintf(stderr, "tazlo-embed: cannot compress %s\n", f.source.c_str());
                failed = true;
                continue;
            }
            f.stored = packed.size();
        }
    };
    std::vector<std::thread> pool;
    // hardware_concurrency may return 0, hence the floor of one. With 8 cores and 3 files, 3
    // threads start.
    unsigned n = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), files.size()));
    for (unsigned i = 0; i < n; ++i) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    if (failed) return 1;

    std::string s;
    s += "/* Generated by tazlo-embed. */\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        s += fmt::format(
            "    .section .rodata.tazlo_asset_{0},\"a\"\n    .global tazlo_asset_{0}\n    .hidden tazlo_asset_{0}\n"
            "    .type tazlo_asset_{0}, @object\n    .balign 16\ntazlo_asset_{0}:\n    .incbin {1}\n"
            "    .size tazlo_asset_{0}, .-tazlo_asset_{0}\n",
            i, literal(files[i].blob.string()));
    }
    // Without this note the GNU linker may take the object to need an executable stack.
    s += "    .section .note.GNU-stack,\"\",@progbits\n";

    std::vector<std::string> hashes;
    for (const auto& f : files)
        if (!f.script_hash.empty()) hashes.push_back(f.script_hash);
    std::sort(hashes.begin(), hashes.end());
    // unique drops only neighbours, so the sort must come first. Repeats arise when two scripts
    // have the same content.
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());

    std::string c;
    c += "// Generated by tazlo-embed from the interface build; not edited by hand.\n";
    c += "#include \"app_context/asset_table.h\"\n\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        c += fmt::format("extern \"C\" const std::uint8_t tazlo_asset_{}[];\n", i);
    c += "\nnamespace tazlo::app_context {\n\nAssetTable embedded_assets() {\n    return AssetTable(\n        {\n";
    // Doubled braces print as single ones, giving a row such as {"/index.html", {tazlo_asset_0,
    // 812}}. The length is the compressed one, matching the blob.
    for (std::size_t i = 0; i < files.size(); ++i)
        c += fmt::format("            {{{}, {{tazlo_asset_{}, {}}}}},  // {} bytes\n", literal(files[i].path), i,
                         files[i].stored, files[i].size);
    c += "        },\n        {\n";
    for (const auto& h : hashes) c += fmt::format("            {},\n", literal(h));
    c += "        });\n}\n\n}  // namespace tazlo::app_context\n";

    if (!write_if_changed(out / "asset_blobs.S", s) || !write_if_changed(out / "asset_table.cpp", c)) {
        std::fprintf(stderr, "tazlo-embed: cannot write into %s\n", out.c_str());
        return 1;
    }
    // Blobs of earlier builds that nothing points at any more.
    std::vector<fs::path> keep;
    // Runs only after both outputs are written, so a failed run leaves the blobs that the earlier
    // assembly names.
    for (const auto& f : files) keep.push_back(f.blob);
    for (const auto& e : fs::directory_iterator(out / "cache", ec))
        if (std::find(keep.begin(), keep.end(), e.path()) == keep.end()) fs::remove(e.path(), ec);
    return 0;
}
