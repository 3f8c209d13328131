/*
 * Converts between texts and numbers or times, compares texts with only ASCII letters folded, and
 * escapes bytes for logging. The only state these free functions read is the session's instance
 * number. Decimal reals pass through one scanner, scan_real, which both is_real and parse_real
 * call, so checking a text and converting it accept exactly the same texts. The time helpers form
 * a chain: is_time checks an "m:ss" text, time_to_seconds converts it, and seconds_text and
 * format_time render the numbers through real_to_text. Only read_int and read_real report a bad
 * text through show_error.
 */
#include "utilities/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "utilities/message_boxes.h"
#include "utilities/session.h"

namespace putils {

namespace {

// The old fixed buffers held 1000 characters; the results keep that bound.
constexpr std::size_t max_part = 1000;

// Only a-z are raised; Windows-1252 letters above 127, such as accented ones, must match byte for
// byte.
char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal grammar shared by parse_real and is_real: optional "-", then digits with at most
// one ".". With `value` it also computes the number.
bool scan_real(std::string_view text, double* value) {
    if (text.empty()) return false;
    // Digits build a whole number in result, while divisor carries both the sign and the power of
    // ten of the fraction: "-12.5" gives result 125 and divisor -10, so -12.5.
    double result = 0.0;
    double divisor = 1.0;
    std::size_t i = 0;
    if (text[0] == '-') {
        divisor = -1.0;
        i = 1;
        // A lone "-" has no digits; "." alone passes the loop and yields 0/1 = 0.
        if (text.size() == 1) return false;
    }
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            // A second point rejects the text, so "1.2.3" fails.
            if (point) return false;
            point = true;
        } else if (is_digit(c)) {
            result = result * 10.0 + (c - '0');
            if (point) divisor *= 10.0;
        } else {
            return false;
        }
    }
    // Hundreds of digits overflow the accumulator; such a text is no usable number.
    const double v = result / divisor;
    if (!std::isfinite(v)) return false;
    // A null value pointer only validates, as is_real does.
    if (value != nullptr) *value = v;
    return true;
}

}  // namespace

std::string instance_suffix() {
    return " ZOR " + std::to_string(session().instance_number);
}

bool same_text(std::string_view a, std::string_view b) {
    // Unequal lengths are rejected first, so the loop can index both views with the same i.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool starts_with_text(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    // Only the head of text as long as the prefix is compared: "[macro x" matches "[MACRO ".
    return same_text(text.substr(0, prefix.size()), prefix);
}

bool is_macro_line(std::string_view line) {
    return starts_with_text(line, "[MACRO ");
}

std::string strip_extension(std::string_view text) {
    // Only the first dot counts, so "a.b.c" keeps "a".
    const std::size_t dot = text.find('.');
    std::string_view kept = dot == std::string_view::npos ? text : text.substr(0, dot);
    return std::string(kept.substr(0, max_part));
}

void skip_blanks(Cursor& cursor) {
    std::size_t n = 0;
    while (n < cursor.size() && cursor[n] == ' ') ++n;
    cursor.remove_prefix(n);
}

std::string next_token(Cursor& cursor, char delimiter) {
    skip_blanks(cursor);
    // A NUL byte stops the scan as the end of a C string would; the cursor is then left on that
    // NUL, so later calls return empty tokens.
    std::size_t n = 0;
    while (n < cursor.size() && cursor[n] != '\0' && cursor[n] != delimiter) ++n;
    std::string token(cursor.substr(0, n));
    // A '\0' delimiter is never stepped over; with ',' on "a, b" the token is "a" and the cursor
    // is left on " b".
    const bool on_delimiter = n < cursor.size() && cursor[n] == delimiter && delimiter != '\0';
    cursor.remove_prefix(on_delimiter ? n + 1 : n);
    return token;
}

bool read_int(std::string_view text, std::string_view context, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const std::string_view digits = text.substr(i);
    std::uint64_t magnitude = 0;
    bool ok = !digits.empty();
    if (ok) {
        // from_chars takes no sign or prefix of its own, so "-$-5" fails; it also fails beyond 64
        // bits, and the end check rejects trailing text such as "12abc".
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        ok = error == std::errc() && end == digits.data() + digits.size();
    }
    if (ok) {
        // Hexadecimal texts cover the 32 bits unsigned (so "$FFFFFFFF" is -1); decimal texts
        // the signed range.
        if (base == 16) {
            ok = magnitude <= 0xFFFFFFFFull;
            if (ok) {
                const auto bits = static_cast<std::uint32_t>(magnitude);
                const auto as_int = static_cast<std::int32_t>(bits);
                // Negating in unsigned arithmetic wraps by definition: "-$1" gives bits 1, 0u - 1
                // is 0xFFFFFFFF, read as -1.
                value = negative ? static_cast<std::int32_t>(0u - bits) : as_int;
            }
        } else {
            // The negative limit is one larger so "-2147483648" fits; negating in 64 bits keeps
            // the step inside range before the cast.
            ok = magnitude <= (negative ? 2147483648ull : 2147483647ull);
            if (ok)
                value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                                           : static_cast<std::int64_t>(magnitude));
        }
    }
    if (!ok) {
        show_error("Not a number:" + std::string(context));
        value = 0;
    }
    return ok;
}

bool parse_real(std::string_view text, double& value) {
    // Zeroing first means a failed parse leaves 0 rather than the caller's previous value.
    value = 0.0;
    double result = 0.0;
    if (!scan_real(text, &result)) return false;
    value = result;
    return true;
}

double text_to_real(std::string_view text) {
    double value = 0.0;
    // The result is ignored because value stays 0 on failure.
    parse_real(text, value);
    return value;
}

bool read_real(std::string_view text, std::string_view context, double& value) {
    if (parse_real(text, value)) return true;
    show_error("Not a real number:" + std::string(context));
    value = 0.0;
    return false;
}

std::int32_t text_to_int(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative) i = 1;
    // A number outside 32 bits is refused like any other text that is no number (0), rather
    // than wrapped round to a wrong value.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return 0;
        value = value * 10 + (text[i] - '0');
        // Checking after every digit keeps value below ten times the limit, so an arbitrarily long
        // digit string cannot overflow: "9999999999" returns 0 at its tenth digit.
        if (value > limit) return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::string real_to_text(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0.0) return "0";

    // 15 significant digits, rounded, in the C locale's notation: "-d.dddddddddddddde+XX".
    char buffer[64];
    // Precision 14 after the point makes 15 significant digits, e.g. "1.50000000000000e+02" for
    // 150.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    if (error != std::errc()) return "0";
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    // The sign is split off so digits holds only the mantissa's digits.
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    // The mantissa loses its point: "1.50000000000000e+02" gives "150000000000000" and exponent 2,
    // trimmed below to "15".
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // An exponent of 15 or more would need more than 15 digits before the point.
    if (exponent >= 15 || exponent < -5) {
        // Exponent form: "1.5E-7", "1E20".
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    // 0.0025 is digits "25" with exponent -3: "0." then -(-3) - 1 = 2 zeros, giving "0.0025".
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // With "15" and exponent 2, whole is 3, so one zero pads to "150"; with exponent 0 the point
    // splits it to "1.5".
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
    } else {
        out.append(digits, 0, whole);
        out += '.';
        out.append(digits, whole);
    }
    return out;
}

bool is_real(std::string_view text) {
    return scan_real(text, nullptr);
}

bool is_integer(std::string_view text) {
    // i starts past a leading "-", and "-" alone leaves i equal to the size.
    std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
    }
    return true;
}

bool is_seconds(std::string_view text) {
    // Negative values pass the test, so ":-5" counts as seconds.
    return is_real(text) && text_to_real(text) < 60.0;
}

bool is_time(std::string_view text) {
    // This rejects ":" alone.
    if (text.size() < 2) return false;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view before = text.substr(0, colon);
    const std::string_view after = text.substr(colon + 1, max_part);
    if (colon == 0) return is_seconds(after);
    if (colon + 1 == text.size()) return is_integer(before);
    // Behind a minutes part the seconds are a plain count: "1:-5" is no time.
    if (after.front() == '-') return false;
    return is_integer(before) && is_seconds(after);
}

double time_to_seconds(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return 0.0;
    const std::string_view before = text.substr(0, colon);
    const std::string_view after = text.substr(colon + 1, max_part);
    if (colon == 0) return text_to_real(after);
    if (colon + 1 == text.size()) return text_to_real(before) * 60.0;
    // The sign of the minutes belongs to the whole time: "-1:30" is -90 seconds, not -30.
    const bool negative = before.front() == '-';
    const double total = std::fabs(text_to_real(before)) * 60.0 + text_to_real(after);
    return negative ? -total : total;
}

std::string seconds_text(std::string_view text) {
    // "1:30" gives "90" and ":-5" gives "-5".
    if (is_time(text)) return real_to_text(time_to_seconds(text));
    return std::string(text);
}

std::string format_time(std::string_view seconds) {
    double s = text_to_real(seconds);
    // The magnitude goes back through text: -90 becomes format_time("90"), giving "-1:30".
    if (s < 0) return "-" + format_time(real_to_text(-s));

    // Minutes are truncated: 90 gives 1 minute and a rest of 30.
    double minutes = std::trunc(s / 60.0);
    double rest = s - 60.0 * minutes;
    if (minutes > 0) {
        // The subtraction leaves binary noise far below the digits the value was given with
        // (60.1 - 60 is 0.10000000000000142); round it away at the value's own precision.
        const int decimals = std::clamp(14 - static_cast<int>(std::floor(std::log10(s))), 0, 15);
        const double scale = std::pow(10.0, decimals);
        rest = std::round(rest * scale) / scale;
        // Rounding can lift the rest to 60, which then becomes the next minute.
        if (rest >= 60.0) {
            minutes += 1;
            rest -= 60.0;
        }
        if (rest < 0) rest = 0;
    }

    std::string out =
        minutes < 1e15 ? std::to_string(static_cast<std::int64_t>(minutes)) : real_to_text(minutes);
    out += ':';
    // A rest below 10 gets a leading zero: 5 gives "05" and 0.5 gives "00.5".
    if (rest == 0.0) {
        out += "00";
    } else if (rest < 10.0) {
        out += '0';
        out += real_to_text(rest);
    } else {
        out += real_to_text(rest);
    }
    return out;
}

std::string display_value(std::string_view value, std::string_view unit) {
    // The unit is compared case-blind, so "S" also formats.
    if (same_text(unit, "s") && is_real(value)) return format_time(value);
    return std::string(value);
}

std::string copy_text(std::string_view text) {
    return std::string(text);
}

std::string printable_text(std::string_view text, std::size_t limit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // The default limit npos keeps the whole text.
    const std::string_view kept = text.substr(0, limit);
    std::string out;
    // This reserves only a lower bound; each escape grows the output by three characters.
    out.reserve(kept.size());
    for (const char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and 0x7F become "\xHH" (a tab is "\x09"); bytes from 0x80 pass
        // unchanged.
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    // The count is of bytes cut from the input, before any escaping.
    if (kept.size() < text.size()) out += " [" + std::to_string(text.size() - kept.size()) + " more bytes]";
    return out;
}

}  // namespace putils
