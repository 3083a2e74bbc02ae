// Tools: threads, numbers, versions and the endpoint wire form.
#include "net/wire/tools.h"

#include <locale.h>

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>

#include "base/clock.h"
#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"

namespace VlmNET {

// Converts endpoints, floats and version numbers between values, text and bytes, and starts the
// layer's threads. Serialize and ReadEndPoint form a pair: both must keep the same field order,
// with a leading length byte that selects the address family. The helpers hold no state between
// calls, and malformed input to the two parsers comes back as an empty optional or false.
std::string IPEndPoint::ToString() const {
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(port);
    return address.to_string() + ":" + std::to_string(port);
}

int32_t Tools::randomPort() {
    return static_cast<int32_t>(vlm::SystemClock::Instance().UtcTicks() % 50000) + 10000;
}

void Tools::Serialize(BinaryWriter& writer, const IPEndPoint& endpoint) {
    if (endpoint.address.is_v6()) {
        const auto bytes = endpoint.address.to_v6().to_bytes();
        // The length also tells the reader which family follows: 16 here, 4 below. An IPv6
        // endpoint takes 1 + 16 + 2 = 19 bytes and an IPv4 one 7. The scope id is not part of
        // to_bytes, so it is not sent.
        writer.WriteByte(static_cast<uint8_t>(bytes.size()));
        writer.WriteBytes(bytes);
    } else {
        const auto bytes = endpoint.address.to_v4().to_bytes();
        writer.WriteByte(static_cast<uint8_t>(bytes.size()));
        writer.WriteBytes(bytes);
    }
    writer.WriteUInt16(endpoint.port);
}

std::optional<IPEndPoint> Tools::ReadEndPoint(BinaryReader& reader) {
    const uint8_t n = reader.ReadByte();
    IPEndPoint ep;
    if (n == 4) {
        asio::ip::address_v4::bytes_type b;
        if (!reader.ReadInto(b.data(), 4)) return std::nullopt;
        ep.address = asio::ip::address_v4(b);
    } else if (n == 16) {
        asio::ip::address_v6::bytes_type b;
        if (!reader.ReadInto(b.data(), 16)) return std::nullopt;
        ep.address = asio::ip::address_v6(b);
    } else {
        // With an unknown length there is no telling where the port starts, so the whole reader is
        // failed, not just this field.
        reader.MarkFailed();
        return std::nullopt;
    }
    ep.port = reader.ReadUInt16();
    // Catches data that ends inside the port, which the checks on the address bytes cannot see.
    if (reader.failed()) return std::nullopt;
    return ep;
}

std::thread Tools::CreateThread(std::function<void()> entry) {
    return std::thread([entry = std::move(entry)] {
        // The layer formats numbers without the locale, but library calls on this thread
        // should see the same "C" conventions whatever the host process set.
        locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        // uselocale affects the calling thread only. If newlocale failed, entry still runs, under
        // the process locale.
        if (c) uselocale(c);
        entry();
        if (c) {
            // A locale must not be freed while a thread is using it, so the thread switches away
            // first.
            uselocale(LC_GLOBAL_LOCALE);
            freelocale(c);
        }
    });
}

bool Tools::TryParseFloat(std::string_view text, float& value) {
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // One sign has been consumed already. from_chars accepts a minus of its own, so without
        // this test "--5" would parse as 5.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
    }
    if (text.empty()) return false;
    if (text == "Infinity" || text == "\xE2\x88\x9E") {
        value = negative ? -INFINITY : INFINITY;
        return true;
    }
    if (text == "NaN") {
        value = NAN;
        return true;
    }
    // from_chars would also take "inf"/"nan" spellings and hex; the number format has neither.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return false;
    }
    float parsed = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    // Trailing characters make the whole text invalid: "1.5.2" stops at the second dot and is
    // refused.
    if (end != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // Too large rounds to infinity, too small to zero, as the number format does.
        const bool tiny = text.find_first_of("123456789") == std::string_view::npos ||
                          text.find("e-") != std::string_view::npos ||
                          text.find("E-") != std::string_view::npos;
        parsed = tiny ? 0.0f : INFINITY;
    } else if (ec != std::errc()) {
        return false;
    }
    // The sign is applied last, so it also reaches the rounded results: "-1e99" gives minus
    // infinity. value stays untouched on each path that returns false.
    value = negative ? -parsed : parsed;
    return true;
}

bool Tools::IsNotEqual(float a, float b, float epsilon) {
    if (a == b) return false;
    // Against exactly 0 or 1 the tolerance is ignored, so 0.9999 differs from 1 even with an
    // epsilon of 0.01.
    if (b == 0.0f || b == 1.0f) return true;
    return std::fabs(a - b) > epsilon;
}

std::string Tools::FormatVersion(int32_t version) {
    const std::string t = std::to_string(version);
    switch (t.size()) {
        case 9:
            // The digit count selects the layout: 202401153 becomes "2024-01-15.3".
            return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "." +
                   t.substr(8, 1);
        case 8:
            return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
        case 7:
            // Seven digits carry a two-digit year, so 2401153 also becomes "2024-01-15.3".
            return "20" + t.substr(0, 2) + "-" + t.substr(2, 2) + "-" + t.substr(4, 2) + "." +
                   t.substr(6, 1);
        default:
            return t;
    }
}

}  // namespace VlmNET
