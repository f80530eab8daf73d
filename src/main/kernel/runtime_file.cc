#include "src/main/kernel/runtime_file.h"

#include "src/main/unique_fd.h"
#include "src/main/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace torvelin {

namespace {

using Json = nlohmann::json;

enum class Field { Port, Pid, ShellToken, Ignored };

Field field_for_key(std::string_view key) {
    if (key == "port") return Field::Port;
    if (key == "pid") return Field::Pid;
    if (key == "shell_token") return Field::ShellToken;
    return Field::Ignored;
}

// Receives the parser's events and keeps only what the record needs. Any event that breaks a rule
// returns false, which stops the parser at once; together with the depth limit this keeps the work
// and memory bounded by the input whatever it holds. The parser itself keeps its nesting on the
// heap, not on the call stack.
class RuntimeInfoReader {
public:
    std::optional<RuntimeInfo> result() const {
        if (!m_port || !m_pid || !m_shell_token) return std::nullopt;
        return RuntimeInfo{*m_port, *m_pid, *m_shell_token};
    }

    bool null() { return scalar(Scalar::Other); }
    bool boolean(bool) { return scalar(Scalar::Other); }
    bool number_integer(Json::number_integer_t) { return scalar(Scalar::Other); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Scalar::Unsigned, value); }
    bool number_float(Json::number_float_t, Json::string_t const&) { return scalar(Scalar::Other); }
    bool string(Json::string_t& value) { return scalar(Scalar::String, 0, &value); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return start_container(Shape::Object); }
    bool start_array(std::size_t) { return start_container(Shape::Array); }
    bool end_object() { return end_container(); }
    bool end_array() { return end_container(); }

    bool key(Json::string_t& key) {
        if (m_depth != 1) return true;
        // Every key of the record's own object counts, ignored ones too: a document that says one
        // thing twice is not trusted, even when both values agree.
        if (!m_keys.insert(key).second) return false;
        m_object_field = field_for_key(key);
        return true;
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) {
        return false;
    }

private:
    enum class Shape { None, Object, Array };
    enum class Scalar { Unsigned, String, Other };

    // The field that the value now starting at depth 1 fills; nothing when no value may stand there.
    std::optional<Field> next_field() {
        if (m_shape == Shape::Object) return m_object_field;
        static constexpr std::array ELEMENT_FIELDS = {Field::Port, Field::Pid, Field::ShellToken};
        if (m_elements >= ELEMENT_FIELDS.size()) return std::nullopt;
        return ELEMENT_FIELDS[m_elements++];
    }

    bool scalar(Scalar kind, std::uint64_t number = 0, std::string* text = nullptr) {
        if (m_depth == 0) return false;  // the document must be an object or an array
        if (m_depth > 1) return true;    // inside the value of an ignored key
        std::optional<Field> const field = next_field();
        if (!field) return false;
        switch (*field) {
        case Field::Ignored:
            return true;
        case Field::Port:
            if (kind != Scalar::Unsigned || number == 0 || number > std::numeric_limits<std::uint16_t>::max())
                return false;
            m_port = static_cast<std::uint16_t>(number);
            return true;
        case Field::Pid:
            if (kind != Scalar::Unsigned || number > std::numeric_limits<std::uint32_t>::max()) return false;
            m_pid = static_cast<std::uint32_t>(number);
            return true;
        case Field::ShellToken:
            if (kind != Scalar::String) return false;
            m_shell_token = std::move(*text);
            return true;
        }
        return false;
    }

    bool start_container(Shape shape) {
        if (m_depth == 0) {
            m_shape = shape;
        } else if (m_depth == 1 && next_field() != Field::Ignored) {
            return false;
        }
        return ++m_depth <= RUNTIME_FILE_MAX_DEPTH;
    }

    bool end_container() {
        --m_depth;
        return true;
    }

    Shape m_shape = Shape::None;
    std::size_t m_depth = 0;
    std::size_t m_elements = 0;
    Field m_object_field = Field::Ignored;
    std::set<std::string, std::less<>> m_keys;
    std::optional<std::uint16_t> m_port;
    std::optional<std::uint32_t> m_pid;
    std::optional<std::string> m_shell_token;
};

// The whole content of a regular file of at most `limit` bytes. Opening without blocking keeps a
// FIFO put in the file's place from stalling the reader; anything but a regular file is refused.
// The size is checked on the opened file, and again while reading, since the file may grow.
std::optional<std::string> read_regular_file(std::filesystem::path const& path, std::size_t limit) {
    UniqueFd const fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(status.st_size) > limit) return std::nullopt;
    std::string content;
    std::array<char, 4096> buffer;
    while (true) {
        ssize_t const got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
        if (content.size() > limit) return std::nullopt;
    }
}

}  // namespace

std::optional<RuntimeInfo> parse_runtime_info(std::string_view text) {
    // Two leniencies of the JSON library are closed first: it skips a leading byte-order mark, and
    // it takes a raw NUL byte for the end of the input, so "[1,2,\"t\"]\0junk" would pass. Neither
    // byte sequence can stand in a valid document: only whitespace may lead, and a NUL inside a
    // string must be escaped.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
    RuntimeInfoReader reader;
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return reader.result();
}

std::optional<RuntimeInfo> read_runtime_file(std::filesystem::path const& path) {
    std::optional<std::string> const content = read_regular_file(path, RUNTIME_FILE_MAX_BYTES);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    return parse_runtime_info(*content);
}

}  // namespace torvelin
