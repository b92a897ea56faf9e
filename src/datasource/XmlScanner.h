#pragma once

// A pull-free, one-pass reader for the XML parts of a spreadsheet package. It reports each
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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace xmlscan {

// Elements may nest this deep, as in common XML parsers.
constexpr std::size_t kMaxDepth = 256;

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

// Appends a code point as UTF-8; false for one that no XML document may hold.
inline bool appendCodePoint(std::string& out, std::uint32_t cp) {
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (!allowed) return false;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
    return true;
}

// The reference starting at p (just after '&') appended to out; returns the position after its
// ';'.
inline const char* reference(const char* p, const char* end, std::string& out) {
    const char* limit = end - p > 32 ? p + 32 : end;
    const char* semi = p;
    while (semi < limit && *semi != ';') ++semi;
    if (semi == limit) throw XmlMalformed{};
    const std::string_view ref(p, std::size_t(semi - p));
    if (!ref.empty() && ref[0] == '#') {
        std::uint32_t cp = 0;
        const bool hex = ref.size() > 1 && ref[1] == 'x';
        const std::size_t first = hex ? 2 : 1;
        if (ref.size() <= first) throw XmlMalformed{};
        for (std::size_t i = first; i < ref.size(); ++i) {
            const char ch = ref[i];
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
        if (!appendCodePoint(out, cp)) throw XmlMalformed{};
    } else if (ref == "lt") {
        out.push_back('<');
    } else if (ref == "gt") {
        out.push_back('>');
    } else if (ref == "amp") {
        out.push_back('&');
    } else if (ref == "quot") {
        out.push_back('"');
    } else if (ref == "apos") {
        out.push_back('\'');
    } else {
        throw XmlMalformed{};
    }
    return semi + 1;
}

// Finds text in [p, end); end when it is not there.
inline const char* find(const char* p, const char* end, std::string_view text) {
    while (p < end) {
        const void* hit = std::memchr(p, text[0], std::size_t(end - p));
        if (!hit) return end;
        p = static_cast<const char*>(hit);
        if (std::size_t(end - p) < text.size()) return end;
        if (std::memcmp(p, text.data(), text.size()) == 0) return p;
        ++p;
    }
    return end;
}

// How a scanner reads its text: a whole document, or the rest of one from a place between two
// tags inside its elements (a fragment), whose enclosing elements another scanner has opened.
enum class Piece { Document, Fragment };

template <class Handler>
class Scanner {
  public:
    Scanner(std::string_view xml, Handler& handler, bool fromUtf16 = false,
            Piece piece = Piece::Document)
        : p_(xml.data()),
          end_(xml.data() + xml.size()),
          h_(handler),
          fromUtf16_(fromUtf16),
          fragment_(piece == Piece::Fragment) {}

    void run() {
        if (!fragment_) prolog();
        loop();
    }

    // Makes run() stop when it reaches that place between two tags; stopped() tells whether it
    // did. A place inside a tag, a comment or a section is passed over.
    void stopAt(const char* at) { stopAt_ = at; }
    bool stopped() const { return stopped_; }
    // Reads on from where run() stopped to the end.
    void resume() {
        stopAt_ = nullptr;
        stopped_ = false;
        loop();
    }
    // The elements open where the scanner stopped, outermost first.
    const std::vector<std::string_view>& openElements() const { return open_; }

    // For a fragment that has been read: whether it closes exactly the elements given (those
    // open where it begins, outermost first) and holds nothing after the last of them but what
    // may follow a document's root element.
    bool closes(const std::vector<std::string_view>& outer) const {
        if (closedOuter_.size() != outer.size()) return false;
        for (std::size_t i = 0; i < outer.size(); ++i)
            if (closedOuter_[i] != outer[outer.size() - 1 - i]) return false;
        return contentAt_ < std::ptrdiff_t(outer.size());
    }

  private:
    void loop() {
        while (p_ < end_) {
            if (p_ == stopAt_) {
                stopped_ = true;
                return;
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
        if (!open_.empty() || (!fragment_ && !rootSeen_)) throw XmlMalformed{};
    }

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
            outerContent();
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
        const char* stop = p_;
        while (stop < end_ && *stop != '<') ++stop;
        if (open_.empty()) {
            for (const char* q = p_; q < stop; ++q)
                if (!isSpace(*q)) {
                    outerContent();
                    break;
                }
        }
        if (!open_.empty() || fragment_) characters(p_, stop, true);
        p_ = stop;
    }

    // Content outside every element this scanner opened: in a document only the root element
    // may stand there; in a fragment, whether it stands inside the enclosing elements or after
    // them is known only once the fragment has been read.
    void outerContent() {
        if (!fragment_) {
            if (open_.empty()) throw XmlMalformed{};
            return;
        }
        if (open_.empty()) contentAt_ = std::ptrdiff_t(closedOuter_.size());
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
        buffer_.assign(from, std::size_t(q - from));
        while (q < to) {
            const char ch = *q;
            if (ch == '&' && references) {
                q = reference(q + 1, to, buffer_);
            } else if (ch == '\r') {
                buffer_.push_back('\n');
                q += q + 1 < to && q[1] == '\n' ? 2 : 1;
            } else {
                buffer_.push_back(ch);
                ++q;
            }
        }
        h_.characters(buffer_);
    }

    // A name, split at its first colon.
    XmlName name(std::string_view& qualified) {
        const char* start = p_;
        const char* colon = nullptr;
        for (; p_ < end_ && kClasses.c[static_cast<unsigned char>(*p_)] == kNameChar; ++p_)
            if (*p_ == ':' && !colon) colon = p_;
        if (p_ == start) throw XmlMalformed{};
        const char first = *start;
        if ((first >= '0' && first <= '9') || first == '-' || first == '.' || first == ':')
            throw XmlMalformed{};
        qualified = std::string_view(start, std::size_t(p_ - start));
        if (!colon) return {{}, qualified};
        return {std::string_view(start, std::size_t(colon - start)),
                std::string_view(colon + 1, std::size_t(p_ - colon - 1))};
    }

    void skipSpace() {
        while (p_ < end_ && isSpace(*p_)) ++p_;
    }

    void startTag() {
        if (open_.empty()) {
            if (fragment_)
                outerContent();
            else if (rootSeen_)
                throw XmlMalformed{};  // one root element only
        }
        ++p_;
        std::string_view qualified;
        const XmlName element = name(qualified);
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
            attribute(count++);
        }
        // Decoded values live in the scratch strings, which no longer move.
        for (const std::size_t i : decoded_) h_.attrItems[i].value = scratch_[i];
        decoded_.clear();
        h_.attrCount = count;
        if (open_.size() >= kMaxDepth) throw XmlMalformed{};
        open_.push_back(qualified);
        rootSeen_ = true;
        h_.start_element(element);
        if (empty) {
            open_.pop_back();
            h_.end_element(element);
        }
    }

    void attribute(std::size_t index) {
        std::string_view qualified;
        const XmlName n = name(qualified);
        skipSpace();
        if (p_ >= end_ || *p_ != '=') throw XmlMalformed{};
        ++p_;
        skipSpace();
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) throw XmlMalformed{};
        const char quote = *p_++;
        const char* stop = p_;
        bool plain = true;
        for (; stop < end_ && *stop != quote; ++stop) {
            const char ch = *stop;
            if (ch == '<') throw XmlMalformed{};
            if (ch == '&' || ch == '\t' || ch == '\n' || ch == '\r') plain = false;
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
            out.clear();
            for (const char* q = p_; q < stop;) {
                const char ch = *q;
                if (ch == '&') {
                    q = reference(q + 1, stop, out);
                } else if (ch == '\r' && q + 1 < stop && q[1] == '\n') {
                    out.push_back(' ');
                    q += 2;
                } else {
                    out.push_back(ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch);
                    ++q;
                }
            }
        }
        p_ = stop + 1;
    }

    void endTag() {
        p_ += 2;
        std::string_view qualified;
        const XmlName element = name(qualified);
        skipSpace();
        if (p_ >= end_ || *p_ != '>') throw XmlMalformed{};
        ++p_;
        if (open_.empty() && fragment_) {
            closedOuter_.push_back(qualified);
            h_.end_element(element);
            return;
        }
        if (open_.empty() || open_.back().size() != qualified.size() ||
            std::memcmp(open_.back().data(), qualified.data(), qualified.size()) != 0)
            throw XmlMalformed{};
        open_.pop_back();
        h_.end_element(element);
    }

    const char* p_;
    const char* end_;
    Handler& h_;
    const bool fromUtf16_;
    const bool fragment_;
    std::vector<std::string_view> open_;
    bool rootSeen_ = false;
    const char* stopAt_ = nullptr;
    bool stopped_ = false;
    std::vector<std::string_view> closedOuter_;  // a fragment's end tags of enclosing elements
    std::ptrdiff_t contentAt_ = -1;  // how many of those had closed at the last content outside
    std::string buffer_;
    std::vector<std::string> scratch_;  // decoded attribute values, by attribute
    std::vector<std::size_t> decoded_;  // the attributes of this element that were decoded
};

}  // namespace xmlscan

// Reads a part in UTF-8 (fromUtf16: a UTF-16 part already made UTF-8), calling the handler as it
// goes; raises XmlMalformed for a part that is not well-formed, and lets whatever the handler
// raises pass.
template <class Handler>
void scanXml(std::string_view xml, Handler& handler, bool fromUtf16 = false) {
    xmlscan::Scanner<Handler>(xml, handler, fromUtf16).run();
}

using xmlscan::Piece;
template <class Handler>
using XmlScanner = xmlscan::Scanner<Handler>;

}  // namespace pellix::datasource
