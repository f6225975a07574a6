#pragma once
// The text files the interface edits: how a file is encoded (UTF-8 with or
// without a byte-order mark, or Windows-1252, "ansi") and which line ending
// it uses; the interface always gets plain line feeds, and a save applies
// the file's encoding and line ending again. A save never writes over the
// file in place: a fresh sibling is written, flushed and renamed over it,
// after the previous version has optionally been kept in rotating backups.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::worksheet::files {

struct SourceFile {
    std::string content;      // CR LF pairs turned into LF
    std::string encoding;     // "utf8", "utf8bom" or "ansi"
    std::string line_ending;  // "lf" or "crlf"
    std::uint64_t modified_ms = 0;
    bool read_only = false;   // no write bit at all
};

constexpr auto json_shape(lib::Of<SourceFile>) {
    using T = SourceFile;
    return lib::shape<T>("SourceFile", lib::Rules{}, lib::field("content", &T::content),
                         lib::field("encoding", &T::encoding), lib::field("lineEnding", &T::line_ending),
                         lib::field("modifiedMs", &T::modified_ms), lib::field("readOnly", &T::read_only));
}

struct BackupOptions {
    std::string directory;  // blank: the file's own folder
    std::uint32_t count = 0;
};

constexpr auto json_shape(lib::Of<BackupOptions>) {
    using T = BackupOptions;
    return lib::shape<T>("BackupOptions", lib::Rules{}, lib::field("directory", &T::directory),
                         lib::field("count", &T::count));
}

// Milliseconds since the Unix epoch (truncated); 0 when unknown or before it.
std::uint64_t modified_ms(const std::filesystem::path& path);
// The same, or nothing when the path has no metadata.
std::optional<std::uint64_t> modified_ms_if_present(const std::filesystem::path& path);

// `encoding` "utf8"/"utf8bom"/"ansi" forces the decoding; anything else detects.
Result<SourceFile> read_source_as(const std::string& path, const std::optional<std::string>& encoding);

// Answers the saved file's modification time.
Result<std::uint64_t> write_source_with_backup(const std::string& path, std::string_view content,
                                               std::string_view encoding, std::string_view line_ending,
                                               const std::optional<BackupOptions>& backup);

// The most of a file the editor opens, and the most a cell takes (bytea's own limit).
inline constexpr std::uint64_t kSourceFileLimit = std::uint64_t(256) << 20;
inline constexpr std::uint64_t kCellFileLimit = std::uint64_t(1) << 30;

// The whole of a regular file of at most `limit` bytes; anything else (a
// folder, a FIFO, a device) is refused without waiting. The message is the
// system's error text or the reason.
Result<std::string> read_bytes(const std::string& path, std::uint64_t limit);

// Windows-1252 as the WHATWG index has it: every byte decodes.
std::string decode_windows1252(std::string_view bytes);
// The first character without a byte fails with the save message.
Result<std::string> encode_windows1252(std::string_view utf8);

// Name parts: the extension follows the last dot, unless that dot is the
// name's first character. "notes." has the stem "notes" and an empty extension.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;  // none without a dot
};
NameParts split_name(std::string_view name);

// Writes `bytes` to a new sibling `{stem}.tazlo-XXXXXX.tmp` of the file
// (created exclusively), flushes it, renames it over the file and flushes
// the folder. A symbolic link stays: its final target is replaced. An
// existing file's permission bits (and owner, where allowed) are kept; a
// new file gets those of a newly created file. On failure the temporary
// file is removed and the file is as it was; the message is the system's.
Status replace_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tazlo::worksheet::files
