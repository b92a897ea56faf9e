#pragma once

// A one-pass reader for the XML parts of a spreadsheet package. It reports each
// element's start (with its attributes) and end and the character data between them to a
// handler, as a SAX parser does, and refuses a part that is not well-formed. It reads the whole
// part from memory and never looks outside it; there is no DTD, so no entity but the five
// predefined ones and character references is known, and nothing is ever fetched. Worksheet
// parts run to tens of megabytes of small elements, which this reads several times faster than a
// general parser, as it does nothing but what the readers need.
//
// The handler has
//   std::vector<XmlAttribute> attrItems; std::size_t attrCount;   (the element's attributes)
//   void start_element(const XmlName&); void end_element(const XmlName&);
//   void characters(std::string_view);
// Attribute values and character data are given as the document means them: references replaced,
// line ends as line feeds, whitespace in attribute values as spaces; character data comes in one
// piece between two tags.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::datasource {

// Raised for a part that is not well-formed XML.
struct XmlMalformed {};

// A name as written: "table:table-cell" is prefix "table", name "table-cell".
struct XmlName {
    std::string_view prefix, name;
};

struct XmlAttribute {
    std::string_view prefix, name, value;
};

// Whether a name is the literal given: a comparison the compiler can unroll, as the readers
// compare every element's name with a few short ones.
template <std::size_t N>
inline bool named(std::string_view name, const char (&literal)[N]) {
    if (name.size() != N - 1) return false;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (name[i] != literal[i]) return false;
    return true;
}

// The qualified names of the elements open at a place, outermost first.
using OpenElements = std::span<const std::string_view>;

// What a reading that starts in the middle of a document (scanXmlTail) leaves to the part
// before it: which elements must be open where it starts for the document to be well-formed.
struct XmlTail {
    // The elements it closed that opened before it, innermost first.
    std::vector<std::string_view> closed;
    std::size_t openNeeded = 0;  // elements that must be open where it starts, at least
    std::ptrdiff_t deepest = 0;  // its deepest nesting, counted from where it starts

    // Whether the document is well-formed from that place on when these elements are open there.
    bool fits(OpenElements open) const;
};

namespace xmlscan {

// Elements may nest this deep, as in common XML parsers.
constexpr std::size_t kMaxDepth = 256;
// An element may have this many attributes; no spreadsheet writer comes near it, and more would
// let a small part ask for far more memory than its own size.
constexpr std::size_t kMaxAttributes = 1024;

enum : std::uint8_t { kNameChar = 1, kSpace = 2 };

struct CharClasses {
    std::uint8_t c[256]{};
    constexpr CharClasses() {
        for (int i = 0; i < 256; ++i) {
            const bool delimiter = i == ' ' || i == '\t' || i == '\n' || i == '\r' || i == '/' ||
                                   i == '>' || i == '<' || i == '=' || i == '"' || i == '\'' ||
                                   i == '&' || i == '?' || i == '!' || i < 0x20;
            c[i] = delimiter ? 0 : kNameChar;
        }
        c[int(' ')] = c[int('\t')] = c[int('\n')] = c[int('\r')] = kSpace;
    }
};
inline constexpr CharClasses kClasses{};

inline bool isSpace(char ch) {
    return kClasses.c[static_cast<unsigned char>(ch)] == kSpace;
}

// Searches that look at 16 bytes at a time where the processor can: texts and attribute values
// run to tens of bytes.
#if defined(__SSE2__)
inline __m128i bytesEqual(__m128i block, char ch) {
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(ch));
}
// Bytes at or below a value, taken as unsigned.
inline __m128i bytesUpTo(__m128i block, unsigned char most) {
    return _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(char(most))), block);
}
inline const char* firstMarked(const char* p, __m128i marks) {
    const unsigned mask = unsigned(_mm_movemask_epi8(marks));
    return mask ? p + __builtin_ctz(mask) : nullptr;
}
#endif

// The end of a name starting at p: the first byte that is no name character.
inline const char* nameEnd(const char* p, const char* end) {
    while (p < end && kClasses.c[static_cast<unsigned char>(*p)] == kNameChar) ++p;
    return p;
}

// The first place at or after p holding ch; end if none.
inline const char* findByte(const char* p, const char* end, char ch) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const char* hit = firstMarked(p, bytesEqual(b, ch))) return hit;
    }
#endif
    while (p < end && *p != ch) ++p;
    return p;
}

// The first place at or after p holding ch or a byte an attribute value holds only when it needs
// more than its bytes as they stand ('<', '&', a tab or a line end); end if none.
inline const char* findByteOrSpecial(const char* p, const char* end, char ch) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(bytesEqual(b, ch), bytesUpTo(b, '\r'));
        m = _mm_or_si128(m, _mm_or_si128(bytesEqual(b, '<'), bytesEqual(b, '&')));
        if (const char* hit = firstMarked(p, m)) return hit;
    }
#endif
    while (p < end && *p != ch && *p != '<' && *p != '&' && static_cast<unsigned char>(*p) > '\r')
        ++p;
    return p;
}

// Writes a code point as UTF-8 at out and returns the place after it; nullptr for a code point
// that no XML document may hold.
inline char* putCodePoint(char* out, std::uint32_t cp) {
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (!allowed) return nullptr;
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

// Reads the reference starting at p (just after '&') and writes what it stands for at out,
// which is never more bytes than the reference takes; p and out move past both.
inline void reference(const char*& p, const char* end, char*& out) {
    const char* limit = end - p > 32 ? p + 32 : end;
    // A decimal character reference of up to six digits, most of them in a part that writes
    // every character beyond ASCII as one.
    if (limit - p >= 3 && p[0] == '#' && p[1] >= '0' && p[1] <= '9') {
        std::uint32_t cp = 0;
        const char* q = p + 1;
        const char* last = q + 6 < limit ? q + 6 : limit;
        for (; q < last && *q >= '0' && *q <= '9'; ++q) cp = cp * 10 + std::uint32_t(*q - '0');
        if (q < limit && *q == ';' && cp <= 0x10FFFF) {
            char* next = putCodePoint(out, cp);
            if (!next) throw XmlMalformed{};
            out = next;
            p = q + 1;
            return;
        }
    }
    if (p < limit && *p == '#') {
        const bool hex = p + 1 < limit && p[1] == 'x';
        const char* q = p + (hex ? 2 : 1);
        const char* first = q;
        std::uint32_t cp = 0;
        for (; q < limit && *q != ';'; ++q) {
            const char ch = *q;
            std::uint32_t digit;
            if (ch >= '0' && ch <= '9')
                digit = std::uint32_t(ch - '0');
            else if (hex && ch >= 'a' && ch <= 'f')
                digit = std::uint32_t(ch - 'a' + 10);
            else if (hex && ch >= 'A' && ch <= 'F')
                digit = std::uint32_t(ch - 'A' + 10);
            else
                throw XmlMalformed{};
            cp = cp * (hex ? 16 : 10) + digit;
            if (cp > 0x10FFFF) throw XmlMalformed{};
        }
        if (q == limit || q == first) throw XmlMalformed{};
        out = putCodePoint(out, cp);
        if (!out) throw XmlMalformed{};
        p = q + 1;
        return;
    }
    const char* semi = p;
    while (semi < limit && *semi != ';') ++semi;
    if (semi == limit) throw XmlMalformed{};
    const std::string_view name(p, std::size_t(semi - p));
    if (name == "lt")
        *out++ = '<';
    else if (name == "gt")
        *out++ = '>';
    else if (name == "amp")
        *out++ = '&';
    else if (name == "quot")
        *out++ = '"';
    else if (name == "apos")
        *out++ = '\'';
    else
        throw XmlMalformed{};
    p = semi + 1;
}

// Decodes [from, to) into out, which holds at least to - from bytes: references replaced (when
// references is set), line ends made line feeds, and, in an attribute value, whitespace made
// spaces. Returns the end of what was written.
inline char* decode(const char* from, const char* to, char* out, bool references, bool attribute) {
    for (const char* q = from; q < to;) {
        const char ch = *q;
        if (ch == '&' && references) {
            ++q;
            reference(q, to, out);
        } else if (ch == '\r') {
            *out++ = attribute ? ' ' : '\n';
            q += q + 1 < to && q[1] == '\n' ? 2 : 1;
        } else {
            *out++ = attribute && (ch == '\t' || ch == '\n') ? ' ' : ch;
            ++q;
        }
    }
    return out;
}

// Whether two names are the same: names are short, and a loop beats a call to memcmp.
inline bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Finds text in [p, end); end when it is not there.
inline const char* find(const char* p, const char* end, std::string_view text) {
    const std::size_t at = std::string_view(p, std::size_t(end - p)).find(text);
    return at == std::string_view::npos ? end : p + at;
}

template <class Handler>
class Scanner {
  public:
    Scanner(std::string_view xml, Handler& handler, bool fromUtf16)
        : p_(xml.data()), end_(xml.data() + xml.size()), h_(handler), fromUtf16_(fromUtf16) {}

    // Reads from a place in the middle of the document where a tag starts, as far as it can
    // without the part before, which is left for tail to tell.
    void startAt(std::size_t from, XmlTail& tail) {
        p_ += from;
        tail_ = &tail;
    }
    // Stops at the tag that starts there to ask pause, given the open elements, whether to end
    // the reading there (true) or go on (false).
    void pauseAt(const char* at, const std::function<bool(OpenElements)>& pause) {
        pauseAt_ = at;
        pause_ = &pause;
    }

    void run() {
        if (!tail_) prolog();
        loop();
    }

  private:
    void loop() {
        while (p_ < end_) {
            if (p_ == pauseAt_) {
                pauseAt_ = nullptr;
                if ((*pause_)(OpenElements(open_.data(), depth_))) return;
            }
            if (*p_ != '<') {
                text();
                continue;
            }
            if (end_ - p_ < 2) throw XmlMalformed{};
            const char next = p_[1];
            if (next == '/') {
                endTag();
            } else if (next == '?') {
                skipPast(p_ + 2, "?>");
            } else if (next == '!') {
                markup();
            } else {
                startTag();
            }
        }
        if (depth_ > 0 || (!rootSeen_ && !tail_)) throw XmlMalformed{};
    }

    // Outside its own elements, a reading from the middle needs this many elements open before.
    void needOpen() { tail_->openNeeded = std::max(tail_->openNeeded, tail_->closed.size() + 1); }

    // The XML declaration, if any: only UTF-8 (or its ASCII subset) is read, and UTF-16 that the
    // caller has made UTF-8.
    void prolog() {
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        if (end_ - p_ >= 6 && std::memcmp(p_, "<?xml", 5) == 0 && isSpace(p_[5])) {
            const char* close = find(p_, end_, "?>");
            if (close == end_) throw XmlMalformed{};
            const std::string_view decl(p_, std::size_t(close - p_));
            const std::size_t at = decl.find("encoding");
            if (at != std::string_view::npos) {
                std::size_t q = decl.find_first_of("\"'", at);
                if (q == std::string_view::npos) throw XmlMalformed{};
                const std::size_t qe = decl.find(decl[q], q + 1);
                if (qe == std::string_view::npos) throw XmlMalformed{};
                std::string name(decl.substr(q + 1, qe - q - 1));
                for (char& ch : name)
                    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
                const bool utf16 = name == "UTF-16" || name == "UTF-16LE" || name == "UTF-16BE";
                if (name != "UTF-8" && name != "UTF8" && name != "US-ASCII" && name != "ASCII" &&
                    !(utf16 && fromUtf16_))
                    throw XmlMalformed{};
            }
            p_ = close + 2;
        }
    }

    void skipPast(const char* from, std::string_view terminator) {
        const char* close = find(from, end_, terminator);
        if (close == end_) throw XmlMalformed{};
        p_ = close + terminator.size();
    }

    // A comment or a CDATA section; a document type declaration is refused, as no part of a
    // spreadsheet package carries one.
    void markup() {
        const std::size_t left = std::size_t(end_ - p_);
        if (left >= 4 && std::memcmp(p_, "<!--", 4) == 0) {
            skipPast(p_ + 4, "-->");
        } else if (left >= 9 && std::memcmp(p_, "<![CDATA[", 9) == 0) {
            if (depth_ == 0) {
                if (!tail_) throw XmlMalformed{};
                needOpen();
            }
            const char* from = p_ + 9;
            const char* close = find(from, end_, "]]>");
            if (close == end_) throw XmlMalformed{};
            characters(from, close, false);
            p_ = close + 3;
        } else {
            throw XmlMalformed{};
        }
    }

    // Character data up to the next tag.
    void text() {
        const char* stop = findByte(p_, end_, '<');
        if (depth_ == 0) {
            bool blank = true;
            for (const char* q = p_; q < stop && blank; ++q) blank = isSpace(*q);
            if (!tail_) {
                if (!blank) throw XmlMalformed{};
                p_ = stop;
                return;
            }
            if (!blank) needOpen();
        }
        characters(p_, stop, true);
        p_ = stop;
    }

    // Hands [from, to) to the handler in one piece, with references replaced (when references
    // is set) and line ends made line feeds.
    void characters(const char* from, const char* to, bool references) {
        const char* q = from;
        while (q < to && !((*q == '&' && references) || *q == '\r')) ++q;
        if (q == to) {
            if (to > from) h_.characters(std::string_view(from, std::size_t(to - from)));
            return;
        }
        buffer_.resize(std::size_t(to - from));
        char* out = buffer_.data() + (q - from);
        std::memcpy(buffer_.data(), from, std::size_t(q - from));
        out = decode(q, to, out, references, false);
        h_.characters(std::string_view(buffer_.data(), std::size_t(out - buffer_.data())));
    }

    // Where a name lies, and its first colon (nullptr when it has none). Plain pointers: the
    // views are made where they are used, which spares copies through the stack.
    struct NameAt {
        const char* start;
        const char* colon;
        const char* end;
        std::string_view qualified() const { return {start, std::size_t(end - start)}; }
        XmlName split() const {
            if (!colon) return {{}, qualified()};
            return {std::string_view(start, std::size_t(colon - start)),
                    std::string_view(colon + 1, std::size_t(end - colon - 1))};
        }
    };

    NameAt name() {
        const char* start = p_;
        const char* colon = nullptr;
        p_ = nameEnd(p_, end_);
        if (p_ == start) throw XmlMalformed{};
        for (const char* q = start; q < p_; ++q)
            if (*q == ':') {
                colon = q;
                break;
            }
        const char first = *start;
        if ((first >= '0' && first <= '9') || first == '-' || first == '.' || first == ':')
            throw XmlMalformed{};
        return {start, colon, p_};
    }

    void skipSpace() {
        while (p_ < end_ && isSpace(*p_)) ++p_;
    }

    void startTag() {
        if (depth_ == 0) {
            if (tail_)
                needOpen();
            else if (rootSeen_)
                throw XmlMalformed{};  // one root element only
        }
        ++p_;
        const NameAt at = name();
        std::size_t count = 0;
        bool empty = false;
        for (;;) {
            const char* before = p_;
            skipSpace();
            if (p_ >= end_) throw XmlMalformed{};
            if (*p_ == '>') {
                ++p_;
                break;
            }
            if (*p_ == '/') {
                if (end_ - p_ < 2 || p_[1] != '>') throw XmlMalformed{};
                p_ += 2;
                empty = true;
                break;
            }
            if (p_ == before) throw XmlMalformed{};  // attributes are apart
            if (count == kMaxAttributes) throw XmlMalformed{};
            attribute(count++);
        }
        // Decoded values live in the scratch strings, which no longer move.
        for (const std::size_t i : decoded_) h_.attrItems[i].value = scratch_[i];
        decoded_.clear();
        h_.attrCount = count;
        if (depth_ >= kMaxDepth) throw XmlMalformed{};
        open_[depth_++] = at.qualified();
        if (tail_)
            tail_->deepest = std::max(
                tail_->deepest, std::ptrdiff_t(depth_) - std::ptrdiff_t(tail_->closed.size()));
        rootSeen_ = true;
        const XmlName element = at.split();
        h_.start_element(element);
        if (empty) {
            --depth_;
            h_.end_element(element);
        }
    }

    void attribute(std::size_t index) {
        const XmlName n = name().split();
        skipSpace();
        if (p_ >= end_ || *p_ != '=') throw XmlMalformed{};
        ++p_;
        skipSpace();
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) throw XmlMalformed{};
        const char quote = *p_++;
        const char* stop = findByteOrSpecial(p_, end_, quote);
        bool plain = true;
        if (stop < end_ && *stop != quote) {
            for (; stop < end_ && *stop != quote; ++stop) {
                const char ch = *stop;
                if (ch == '<') throw XmlMalformed{};
                if (ch == '&' || ch == '\t' || ch == '\n' || ch == '\r') plain = false;
            }
        }
        if (stop == end_) throw XmlMalformed{};
        if (index == h_.attrItems.size()) h_.attrItems.emplace_back();
        if (index == scratch_.size()) scratch_.emplace_back();
        XmlAttribute& a = h_.attrItems[index];
        a.prefix = n.prefix;
        a.name = n.name;
        if (plain) {
            a.value = std::string_view(p_, std::size_t(stop - p_));
        } else {
            decoded_.push_back(index);
            std::string& out = scratch_[index];
            out.resize(std::size_t(stop - p_));
            out.resize(std::size_t(decode(p_, stop, out.data(), true, true) - out.data()));
        }
        p_ = stop + 1;
    }

    void endTag() {
        p_ += 2;
        const NameAt at = name();
        skipSpace();
        if (p_ >= end_ || *p_ != '>') throw XmlMalformed{};
        ++p_;
        if (depth_ == 0 && tail_) {
            tail_->closed.push_back(at.qualified());
        } else {
            if (depth_ == 0 || !sameName(open_[depth_ - 1], at.qualified())) throw XmlMalformed{};
            --depth_;
        }
        h_.end_element(at.split());
    }

    const char* p_;
    const char* end_;
    Handler& h_;
    const bool fromUtf16_;
    std::array<std::string_view, kMaxDepth> open_;  // the open elements, outermost first
    std::size_t depth_ = 0;                         // how many are open
    bool rootSeen_ = false;
    XmlTail* tail_ = nullptr;
    const char* pauseAt_ = nullptr;
    const std::function<bool(OpenElements)>* pause_ = nullptr;
    std::string buffer_;
    std::vector<std::string> scratch_;  // decoded attribute values, by attribute
    std::vector<std::size_t> decoded_;  // the attributes of this element that were decoded
};

}  // namespace xmlscan

inline bool XmlTail::fits(OpenElements open) const {
    if (closed.size() != open.size() || openNeeded > open.size() ||
        std::ptrdiff_t(open.size()) + deepest > std::ptrdiff_t(xmlscan::kMaxDepth))
        return false;
    for (std::size_t i = 0; i < closed.size(); ++i)
        if (!xmlscan::sameName(closed[i], open[open.size() - 1 - i])) return false;
    return true;
}

// Reads a part in UTF-8 (fromUtf16: a UTF-16 part already made UTF-8), calling the handler as it
// goes; raises XmlMalformed for a part that is not well-formed, and lets whatever the handler
// raises pass.
template <class Handler>
void scanXml(std::string_view xml, Handler& handler, bool fromUtf16 = false) {
    xmlscan::Scanner<Handler>(xml, handler, fromUtf16).run();
}

// The same, pausing at the tag that starts at byte pauseAt to call pause with the elements open
// there; when pause returns true, the reading ends there, and the rest of the document is left
// unread and unchecked. A place that is no tag (inside a comment, say) is passed without a pause.
template <class Handler>
void scanXmlUntil(std::string_view xml, Handler& handler, std::size_t pauseAt,
                  const std::function<bool(OpenElements)>& pause) {
    xmlscan::Scanner<Handler> scanner(xml, handler, false);
    scanner.pauseAt(xml.data() + pauseAt, pause);
    scanner.run();
}

// Reads a UTF-8 part from byte from, where a tag starts, to its end, as the rest of a document
// whose beginning it does not see: the handler is called as scanXml would call it from there,
// provided tail, filled in here, fits the elements open there. Raises XmlMalformed for what
// cannot be well-formed whatever comes before.
template <class Handler>
void scanXmlTail(std::string_view xml, std::size_t from, Handler& handler, XmlTail& tail) {
    xmlscan::Scanner<Handler> scanner(xml, handler, false);
    scanner.startAt(from, tail);
    scanner.run();
}

}  // namespace pellix::datasource
