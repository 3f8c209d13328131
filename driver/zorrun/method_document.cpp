/*
 * Reads a Zor method, the text of a data stream inside a method substorage of a compound document,
 * into lines. read_document_method opens a file and read_storage_bytes_method opens bytes held in
 * memory. Both hand the storage to read_method_stream, which reads the whole stream, refuses one
 * that is too large or is not method text, and splits it with the storage codec. Each refusal
 * shows an error box and returns an HRESULT, and the file reader can also give the failure text
 * with the path added.
 */
#include "driver/zorrun/method_document.h"

#include "driver/izor/izor.h"
#include "driver/zorrun/run_preparation.h"
#include "platform/com/hresult.h"
#include "platform/storage/method_codec.h"
#include "utilities/message_boxes.h"

namespace zorrun {

namespace com = platform::com;
namespace stg = platform::storage;

namespace {

// For example, shown "cant open storage: …", path "/m/a.pme" and reason "not found" give "cant
// open storage: … (/m/a.pme: not found)". An empty reason drops the colon and everything after it.
std::string describe_failure(const std::string& shown, const std::string& path, const std::string& reason) {
    return shown + " (" + path + (reason.empty() ? "" : ": " + reason) + ")";
}

}  // namespace

std::int32_t read_method_stream(const stg::Storage& storage, std::string_view name,
                                std::vector<std::string>& lines, std::string* shown) {
    // Cleared first, so a caller sees no lines after any failure.
    lines.clear();
    const auto fail = [&](com::HRESULT hr, const std::string& text) {
        putils::show_error(text);
        if (shown) *shown = text;
        return hr;
    };
    auto stream = storage.open_stream(name);
    if (!stream) {
        const com::HRESULT hr = stg::storage_hresult(stream.error());
        return fail(hr, "cant open " + std::string(name) + " stream: " + stg::message_code(hr));
    }
    // The whole stream: a method cut at some length would run without its end.
    const std::uint64_t size = stream->size();
    // The size is checked before the buffer is allocated, so an oversized stream never takes its
    // memory.
    if (size > method_stream_limit) {
        const com::HRESULT hr = com::STG_E_DOCFILETOOLARGE;
        return fail(hr, "cant read " + std::string(name) + " stream: " + stg::message_code(hr) + " (" +
                            std::to_string(size) + " bytes; a method holds at most " +
                            std::to_string(method_stream_limit) + ")");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    // Reads until the buffer is full or a read returns 0. A stream shorter than its stated size
    // keeps only the bytes that were read.
    while (got < bytes.size()) {
        const std::size_t n = stream->read(bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    // Read as UTF-16, a stream of 8-bit text is one line of foreign characters: a syringe that
    // never matches and steps that name nothing. It is refused as what it is, before anything moves.
    if (const std::string problem = stg::method_stream_text_problem(bytes); !problem.empty()) {
        const com::HRESULT hr = izor::ZOR_E_NOT_METHOD_TEXT;
        return fail(hr, "cant read " + std::string(name) + " stream: " + stg::message_code(hr) +
                            " (the stream is " + problem + ")");
    }
    lines = stg::method_stream_lines(bytes);
    // Zero is success, the same value as S_OK.
    return 0;
}

std::int32_t read_document_method(const std::string& path, std::vector<std::string>& lines,
                                  std::string* failure_text) {
    lines.clear();
    const auto fail = [&](com::HRESULT hr, const std::string& shown, const std::string& reason) {
        putils::show_error(shown);
        if (failure_text) *failure_text = describe_failure(shown, path, reason);
        return hr;
    };
    // The storage layer opens only regular files, and never in a way that could wait.
    auto file = stg::CompoundFile::open(path, stg::Mode::read_only);
    if (!file) {
        const com::HRESULT hr =
            stg::document_hresult(file.error(), stg::file_has_compound_file_signature(path));
        // The storage layer's own message becomes the reason that follows the path.
        return fail(hr, "cant open storage: " + stg::message_code(hr), file.result().message());
    }
    auto zor = file->root().open_storage(stg::method_storage_name);
    if (!zor) {
        const com::HRESULT hr = stg::storage_hresult(zor.error());
        return fail(hr, "cant open Zor substorage: " + stg::message_code(hr), zor.result().message());
    }
    std::string shown;
    const std::int32_t hr = read_method_stream(*zor, stg::data_stream_name, lines, &shown);
    // The stream's text already holds its reason, so only the path is added, as in "cant read …
    // stream: … (/m/a.pme)".
    if (hr != 0 && failure_text) *failure_text = describe_failure(shown, path, "");
    return hr;
}

// Reports only success or failure. An open_bytes failure shows nothing, while a stream failure
// still shows its error box.
bool read_storage_bytes_method(std::string_view bytes, std::vector<std::string>& lines) {
    lines.clear();
    auto file = stg::CompoundFile::open_bytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!file) return false;
    return read_method_stream(file->root(), stg::data_stream_name, lines) == 0;
}

}  // namespace zorrun
