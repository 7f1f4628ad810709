// Reading CiA 311 XML device descriptions (XDD, XDC, XPD) into the model.
//
// The file is pulled through CXmlReader into a small element tree (bounded:
// text length, element count and bytes kept), because objects refer to
// parameters and data types by unique ID anywhere in the file.  The tree is
// then walked: the device profile gives the identity, the parameters and
// the data types; the communication network profile gives the object list,
// the baud rates and the network management features.
#include "app/files/XddDescription.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"
#include "app/model/TextCompare.h"
#include "platform/co_proto.h"
#include "platform/fileio.h"

#include <sys/stat.h>

namespace {

// A text kept by the tree (a view of its arena), handed on as a string.
struct Str : std::string_view {
    Str() = default;
    Str(std::string_view v) : std::string_view(v) {}
    // Makes a copy, so a string built from a Str no longer depends on the tree's memory.
    operator std::string() const { return std::string(data(), size()); }
};

std::string operator+(const char *a, const Str &b) { return std::string(a).append(b); }

struct Attribute {
    Str name; // without its namespace prefix, but for xmlns...
    Str value;
};

// Children are held as indexes into Tree::nodes, not as pointers, because that vector may still
// move its elements while the tree is being built. The attributes lie in the arena as a plain
// array of attrCount items, with a null pointer when there are none.
struct Node {
    Str name; // without its namespace prefix
    const Attribute *attrs = nullptr;
    std::uint32_t attrCount = 0;
    Str text;
    std::size_t line = 0;
    std::vector<int> kids;
};

// The names, values and texts of the tree, in large blocks: one allocation
// for many small strings, and nothing kept beyond their bytes.
class Arena {
public:
    // Hands out memory by moving a pointer through the current block; single pieces are not given
    // back, the blocks go with the arena. The padding brings the address up to `align`: at an
    // address that leaves 3 when divided by 8, pad is (8 - 3) % 8 = 5. In a fresh arena left_ is
    // 0, so the first request opens a block.
    void *Take(std::size_t n, std::size_t align) {
        std::size_t pad = 0;
        if (align > 1) pad = (align - reinterpret_cast<std::uintptr_t>(at_) % align) % align;
        if (n + pad > left_) {
            // Over 16 KiB. The current block stays in use, since at_ and left_ are not changed;
            // giving it up for one long text would waste what is left of it.
            if (n > kBlock / 4) { // a long one gets a block of its own
                blocks_.emplace_back(new char[n]);
                return blocks_.back().get();
            }
            blocks_.emplace_back(new char[kBlock]);
            at_ = blocks_.back().get();
            left_ = kBlock;
            // A block from new char[] starts at an address fit for any ordinary type, so the
            // padding worked out for the old block is dropped.
            pad = 0;
        }
        char *p = at_ + pad;
        at_ = p + n;
        left_ -= n + pad;
        return p;
    }
    Str Keep(std::string_view s) {
        // An empty text takes no memory and comes back as a view with a null data pointer; go by
        // its size, not its pointer.
        if (s.empty()) return {};
        char *p = static_cast<char *>(Take(s.size(), 1));
        std::memcpy(p, s.data(), s.size());
        return std::string_view(p, s.size());
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    // Each block is held by pointer, so views into it stay valid when this vector grows.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *at_ = nullptr;
    std::size_t left_ = 0;
};

struct Fault {
    std::size_t line = 0;
    std::string text;
};

// "xsi:type" becomes "type". The result is a view into the argument and lives no longer than that
// text.
std::string_view LocalView(std::string_view n) {
    if (!std::memchr(n.data(), ':', n.size())) return n; // the most common case
    const std::size_t p = n.rfind(':');
    return p == std::string_view::npos ? n : n.substr(p + 1);
}

std::string Local(std::string_view n) { return std::string(LocalView(n)); }

// Expects a code point already checked: Decode has refused surrogates and values above 10FFFFh.
// Each following byte carries six bits, so E9h becomes C3h A9h, and 20ACh becomes E2h 82h ACh.
void PutUtf8(std::string &out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Replaces XML's five named entities and character references.  Any other
// entity is refused: no entity declaration is ever read, so nothing can
// expand beyond the text it stands in.
bool Decode(std::string &s, std::string &why) {
    if (s.find('&') == std::string::npos) return true;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t end = s.find(';', i);
        // Bounds the name to 11 characters, so a stray '&' does not swallow text up to some
        // distant ';'. The longest character needs less: in "&#x10FFFF;" the ';' stands 9 places
        // after the '&'.
        if (end == std::string::npos || end - i > 12) {
            why = "a '&' that begins no entity reference";
            return false;
        }
        const std::string name = s.substr(i + 1, end - i - 1);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string digits = name.substr(hex ? 2 : 1);
            char *stop = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            // strtoul takes a leading sign and stops quietly at the first foreign character, so
            // both are tested here. Zero, surrogates and values beyond Unicode are refused as
            // well, because PutUtf8 does not check them.
            if (digits.empty() || *stop != '\0' || digits[0] == '-' || digits[0] == '+' ||
                cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                why = "the character reference '&" + name + ";' names no character";
                return false;
            }
            PutUtf8(out, cp);
        } else {
            why = "the entity '&" + name +
                  ";' is not one of XML's own (entity declarations are not read)";
            return false;
        }
        // Moves to the ';', and the loop's own step then passes over it. The decoded character is
        // not scanned again: "&amp;lt;" gives "&lt;", not "<".
        i = end;
    }
    // The caller's text changes only on success; after a refusal it still holds the undecoded
    // form.
    s.swap(out);
    return true;
}

class Tree {
public:
    // In the order of the start tags, so index 0 is the root. Once Build has returned, the
    // elements no longer move and the Walker may hold pointers to them.
    std::vector<Node> nodes;

    // `bytes`: the size of the input, for room for its elements up front
    // (an XDD has one in some 100 bytes; room not used is never touched).
    bool Build(CXmlReader &r, Fault &f, std::size_t bytes) {
        // A file of 6400 bytes gets room for 116 elements. With an unknown size (0) there is room
        // for 16 and the vector grows as needed; the upper bound keeps a huge file from reserving
        // more than may ever be used.
        nodes.reserve(std::min(bytes / 64 + 16, kXddMaxElements));
        r.SetMaxText(kXddMaxText);
        // Indexes of the elements now open, the root first; its last item is the parent of the
        // next child.
        std::vector<int> stack;
        // Running total of the bytes taken over from the file plus a share for each element,
        // compared with kXddMaxKept after each token.
        std::size_t kept = 0;
        // The attributes of the current start tag, kept in the arena as
        // they are read (values decoded below).
        std::vector<Attribute> attrs;
        std::string decoded;
        for (;;) {
            const int t = r.GetNextToken();
            const std::size_t line = r.GetLine();
            if (t == CXmlReader::kEnd) break;
            attrs.clear();
            const bool start = t == CXmlReader::kElement && r.IsStartTag();
            // Attributes are pulled for other tokens too, though just those of a start tag are
            // kept: reading them may itself end in an error, which shows in GetKind afterwards.
            if (t != CXmlReader::kError)
                while (r.GetNextAttribute() == 1) {
                    if (!start) continue;
                    // Namespace declarations keep their full name ("xmlns:xsi"), because Run looks
                    // for them by that beginning; other names lose their prefix.
                    const std::string &name = r.GetAttributeName();
                    kept += name.size();
                    attrs.push_back({arena_.Keep(name.compare(0, 5, "xmlns") == 0
                                                     ? std::string_view(name)
                                                     : LocalView(name)),
                                     arena_.Keep(r.GetAttributeValue())});
                }
            if (t == CXmlReader::kError || r.GetKind() == CXmlReader::kError) {
                const char *e = r.ErrorText();
                f = {r.GetLine(), *e ? std::string(e) : std::string("not well-formed XML")};
                return false;
            }
            if (t == CXmlReader::kDocType) {
                f = {line, "a document type declaration (its entities could expand without bound)"};
                return false;
            }
            if (t == CXmlReader::kCData) {
                // Taken as it stands, without Decode: inside a CDATA section '&' is an ordinary
                // character.
                if (!stack.empty()) Append(stack.back(), r.GetText());
                kept += r.GetText().size();
            } else if (t == CXmlReader::kElement) {
                const int depth = r.GetDepth();
                const std::string *textAt = &r.GetText();
                std::string why;
                if (textAt->find('&') != std::string::npos) {
                    decoded = *textAt;
                    if (!Decode(decoded, why)) {
                        f = {line, why};
                        return false;
                    }
                    textAt = &decoded;
                }
                const std::string &text = *textAt;
                // An element at depth d has d - 1 ancestors, so the loop below drops whatever is
                // deeper. With the root and one child on the stack, a start tag at depth 2 removes
                // that child and becomes its sibling under the root.
                if (r.IsStartTag()) {
                    while (int(stack.size()) >= depth && !stack.empty()) stack.pop_back();
                    // Tested before the element is added, which also keeps its index well within
                    // an int.
                    if (nodes.size() >= kXddMaxElements) {
                        f = {line, "more elements than ferrule reads from one file (" +
                                       std::to_string(kXddMaxElements) + ")"};
                        return false;
                    }
                    const int id = int(nodes.size());
                    // The reference holds until the next element is added; nothing below adds one
                    // to this vector.
                    Node &n = nodes.emplace_back();
                    n.name = arena_.Keep(LocalView(r.NameView()));
                    n.line = line;
                    const std::size_t count = attrs.size();
                    // Built in the arena and not destroyed one by one: an Attribute is two views
                    // and owns nothing.
                    Attribute *kept_attrs = nullptr;
                    if (count)
                        kept_attrs = new (arena_.Take(count * sizeof(Attribute), alignof(Attribute)))
                            Attribute[count];
                    n.attrs = kept_attrs;
                    n.attrCount = std::uint32_t(count);
                    for (std::size_t i = 0; i < count; ++i) {
                        Attribute &a = attrs[i];
                        if (a.value.find('&') != std::string_view::npos) {
                            decoded.assign(a.value);
                            if (!Decode(decoded, why)) {
                                f = {line, why};
                                return false;
                            }
                            a.value = arena_.Keep(decoded);
                        }
                        kept += a.value.size();
                        kept_attrs[i] = a;
                    }
                    n.text = arena_.Keep(text);
                    // The size of the Node itself is counted as well, so masses of tiny elements
                    // also run into the limit on bytes.
                    kept += n.name.size() + n.text.size() + sizeof(Node);
                    if (!stack.empty()) nodes[std::size_t(stack.back())].kids.push_back(id);
                    stack.push_back(id);
                } else {
                    while (int(stack.size()) > depth) stack.pop_back();
                    // The stack has been cut to the depth the token reports, so text that follows
                    // a child goes to the element around that child.
                    if (!stack.empty()) Append(stack.back(), text);
                    kept += text.size();
                }
            }
            // Looked at once per token, so the total can pass the limit by what one token brings,
            // and that is bounded in turn by the reader's limit on a text.
            if (kept > kXddMaxKept) {
                f = {line, "more text than ferrule reads from one file (64 MiB)"};
                return false;
            }
        }
        if (nodes.empty()) {
            f = {0, "no root element"};
            return false;
        }
        return true;
    }

private:
    // Text of an element continued after a child or a CDATA section: the
    // element's text grows in a string of its own (amortized, never copied
    // whole for each piece).
    void Append(int id, std::string_view piece) {
        if (piece.empty()) return;
        Node &n = nodes[std::size_t(id)];
        // The first continuation copies the arena text into a string of the element's own; later
        // ones find that string and add to it. The map's elements stay where they are when it
        // grows, so views of the other strings remain valid.
        auto [it, fresh] = grown_.try_emplace(id);
        std::string &to = it->second;
        if (fresh) to.assign(n.text);
        // Pieces are parted by a blank: "ab", a child and then "cd" give "ab cd".
        if (!to.empty()) to += ' ';
        to += piece;
        // Set anew after each piece, because the string may have moved its bytes while growing.
        n.text = std::string_view(to);
    }

    Arena arena_;
    std::unordered_map<int, std::string> grown_;
};

// Null when the attribute is missing, which is not the same as present but empty: Describe lets an
// empty attribute override a value from a parameter. Names are compared without prefix, and the
// first match wins. Length and first letter are compared first as a cheap filter.
const Str *Attr(const Node &n, std::string_view name) {
    for (std::uint32_t i = 0; i < n.attrCount; ++i) {
        const Str &a = n.attrs[i].name;
        if (a.size() == name.size() && !name.empty() && a[0] == name[0] && a == name)
            return &n.attrs[i].value;
    }
    return nullptr;
}

std::string AttrOr(const Node &n, std::string_view name, const std::string &fallback = "") {
    const Str *v = Attr(n, name);
    return v ? std::string(*v) : fallback;
}

// Hexadecimal with or without "0x", as CiA 311 writes indexes, sub-indexes,
// data types and flags.
bool Hex(std::string_view s, unsigned long max, unsigned long &v) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // Asks for more than two characters, so "0x" alone keeps its 'x' and fails at the digit test.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    // Eight digits fit 32 bits, so the multiplication below cannot overflow even where unsigned
    // long has no more than that. "1A00" gives 6656. After a false return v may already have been
    // changed.
    if (s.empty() || s.size() > 8) return false;
    v = 0;
    for (char c : s) {
        const int d = plat_hex_digit(c);
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    return v <= max;
}

bool Flag(const std::string &v) { return EqualNoCase(v, "true") || v == "1"; }

// IEC 61131 type names of CiA 311 and the CANopen data types they stand for.
int SimpleType(std::string_view name) {
    // Compared exactly, in upper case. A result of 0 stands for "not a simple type", which TypeOf
    // relies on to tell type elements from the other children.
    static const struct {
        const char *name;
        int code;
    } kTypes[] = {
        {"BOOL", CO_DEFTYPE_BOOLEAN},           {"BIT", CO_DEFTYPE_BOOLEAN},
        {"SINT", CO_DEFTYPE_INTEGER8},          {"INT", CO_DEFTYPE_INTEGER16},
        {"DINT", CO_DEFTYPE_INTEGER32},         {"LINT", CO_DEFTYPE_INTEGER64},
        {"USINT", CO_DEFTYPE_UNSIGNED8},        {"UINT", CO_DEFTYPE_UNSIGNED16},
        {"UDINT", CO_DEFTYPE_UNSIGNED32},       {"ULINT", CO_DEFTYPE_UNSIGNED64},
        {"BYTE", CO_DEFTYPE_UNSIGNED8},         {"CHAR", CO_DEFTYPE_UNSIGNED8},
        {"WORD", CO_DEFTYPE_UNSIGNED16},        {"DWORD", CO_DEFTYPE_UNSIGNED32},
        {"LWORD", CO_DEFTYPE_UNSIGNED64},       {"REAL", CO_DEFTYPE_REAL32},
        {"LREAL", CO_DEFTYPE_REAL64},           {"STRING", CO_DEFTYPE_VISIBLE_STRING},
        {"BITSTRING", CO_DEFTYPE_OCTET_STRING},
    };
    // All of them are upper case: most element names are not.
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') return 0;
    for (const auto &t : kTypes)
        if (name == t.name) return t.code;
    return 0;
}

// What TypeOf found out. `code` is 0 while no type is known; for an array it is the type of the
// elements, for a struct it stays 0 and the members are looked up through `compound`. For an
// enumeration it is the base type, with the element holding the names in `enumeration`.
struct TypeInfo {
    int code = 0;
    const Node *compound = nullptr; // array or struct
    const Node *enumeration = nullptr;
};

// Carries the finished tree over into the model. The passes of Run depend on each other: the
// device profiles fill types_ and params_, the objects look their references up there, and the
// identity comes last because it may fall back on the objects. Both the tree and the model are
// held by reference and must outlive the walk.
class Walker {
public:
    Walker(const Tree &tree, CCANopen &root) : t_(tree), root_(root) { PickLanguage(); }

    bool Run(Fault &f) {
        // Exists for certain: Build refuses a file without elements.
        const Node &top = t_.nodes[0];
        if (top.name != "ISO15745ProfileContainer")
            return Refuse(f, top,
                          "the root element is '" + std::string(top.name) +
                              "', not ISO15745ProfileContainer: no CiA 311 device description");
        for (std::uint32_t i = 0; i < top.attrCount; ++i)
            if (const Attribute &a = top.attrs[i];
                a.name.rfind("xmlns", 0) == 0 && a.value.find("powerlink") != std::string::npos)
                return Refuse(f, top, "a POWERLINK device description, not CANopen");
        // Gathered from all profiles before any is used, so the communication profile may stand
        // ahead of the device profile in the file.
        std::vector<const Node *> bodies;
        for (int p : top.kids) {
            const Node &profile = t_.nodes[std::size_t(p)];
            if (profile.name != "ISO15745Profile") continue;
            for (int k : profile.kids) {
                const Node &n = t_.nodes[std::size_t(k)];
                if (n.name == "ProfileHeader") {
                    const Node *tech = Path(n, {"ISO15745Reference", "ProfileTechnology"});
                    if (tech && !tech->text.empty() && !EqualNoCase(tech->text, "CANopen"))
                        return Refuse(
                            f, *tech,
                            "the profile technology is '" + std::string(tech->text) + "', not CANopen");
                } else if (n.name == "ProfileBody") {
                    const std::string type = Local(AttrOr(n, "type"));
                    if (LowerAscii(type).find("powerlink") != std::string::npos)
                        return Refuse(f, n,
                                      "a POWERLINK device description (" + type + "), not CANopen");
                    bodies.push_back(&n);
                }
            }
        }
        const Node *list = nullptr;
        // Has to be done for all bodies before the first object is read, since an object may refer
        // to a parameter in any of them.
        for (const Node *b : bodies)
            if (Find(*b, "DeviceIdentity") || Find(*b, "ApplicationProcess"))
                if (!DeviceProfile(*b, f)) return false;
        for (const Node *b : bodies) {
            const Node *layers = Find(*b, "ApplicationLayers");
            if (!layers) continue;
            CommonBodyAttributes(*b);
            // The first object list found is the one that is read. Identity and network features
            // are taken from each communication body in turn, a later one replacing what an
            // earlier one said.
            if (!list) list = Find(*layers, "CANopenObjectList");
            if (const Node *id = Find(*layers, "identity")) Identity(*id);
            Network(*b);
        }
        if (!list)
            return Refuse(f, top,
                          "no CANopenObjectList: not a CANopen communication network profile");
        for (int k : list->kids) {
            const Node &o = t_.nodes[std::size_t(k)];
            if (o.name == "CANopenObject" && !Object(o, f)) return false;
        }
        // Must follow the objects: it may need the default values of 1018h.
        IdentityFromObjects();
        return true;
    }

private:
    // Returns false throughout, so a caller can record the fault and leave in one statement.
    bool Refuse(Fault &f, const Node &at, std::string why) {
        f = {at.line, std::move(why)};
        return false;
    }

    // Looks at direct children and not deeper, and gives the first with that name.
    const Node *Find(const Node &n, std::string_view name) const {
        for (int k : n.kids)
            if (t_.nodes[std::size_t(k)].name == name) return &t_.nodes[std::size_t(k)];
        return nullptr;
    }
    const Node *Path(const Node &n, std::initializer_list<std::string_view> names) const {
        const Node *at = &n;
        for (std::string_view name : names)
            if (!(at = Find(*at, name))) return nullptr;
        return at;
    }

    // ---- texts in several languages ----

    void PickLanguage() {
        // The first variable that is set and not empty decides, even when it names no language:
        // "de_DE.UTF-8" gives "de", while "C.UTF-8" fails the test for two letters, leaves lang_
        // empty and ends the search, so Text goes straight for English.
        for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char *v = std::getenv(var);
            if (!v || !*v) continue;
            std::string l = LowerAscii(std::string_view(v).substr(0, 2));
            if (l.size() == 2 && l[0] >= 'a' && l[0] <= 'z' && l[1] >= 'a' && l[1] <= 'z')
                lang_ = l;
            return;
        }
    }

    // The text of the `name` children (label, description, ...) in the
    // user's language, else English, else the first.
    std::string Text(const Node &n, std::string_view name) const {
        // The language is compared by its beginning: "en-US" counts as "en". The `lang` attribute
        // was stripped of its prefix when the tree was built, so xml:lang is found under this
        // name.
        const Node *first = nullptr, *english = nullptr;
        for (int k : n.kids) {
            const Node &c = t_.nodes[std::size_t(k)];
            if (c.name != name) continue;
            const std::string lang = LowerAscii(AttrOr(c, "lang"));
            if (!lang_.empty() && lang.compare(0, 2, lang_) == 0) return c.text;
            if (!english && lang.compare(0, 2, "en") == 0) english = &c;
            if (!first) first = &c;
        }
        if (english) return english->text;
        return first ? first->text : std::string();
    }

    // ---- device profile ----

    void CommonBodyAttributes(const Node &b) {
        if (const Str *v = Attr(b, "fileCreator"); v && !v->empty()) root_.SetAuthor(*v);
        if (const Str *v = Attr(b, "fileCreationDate"); v && !v->empty()) root_.SetDate(*v);
        if (const Str *v = Attr(b, "fileCreationTime"); v && !v->empty()) root_.SetTime(*v);
        // Set after the creation date and time, so the last modification wins where the file gives
        // both.
        if (const Str *v = Attr(b, "fileModificationDate"); v && !v->empty())
            root_.SetDate(*v);
        if (const Str *v = Attr(b, "fileModificationTime"); v && !v->empty())
            root_.SetTime(*v);
        if (const Str *v = Attr(b, "fileVersion"); v && !v->empty()) root_.SetRevision(*v);
    }

    bool DeviceProfile(const Node &b, Fault &) {
        CommonBodyAttributes(b);
        // Device information when the identity says anything (an empty
        // DeviceIdentity is how a description without one is written).
        if (const Node *id = Find(b, "DeviceIdentity"); id && !id->kids.empty()) {
            if (const Node *n = Find(*id, "vendorName")) Info()->SetVendorName(n->text);
            if (const Node *n = Find(*id, "productName")) {
                Info()->SetProductName(n->text);
                // An empty product name does not wipe out a description the model already has.
                if (!n->text.empty()) root_.SetDescription(n->text);
            }
            if (const Node *n = Find(*id, "orderNumber")) Info()->SetOrderCode(n->text);
            if (const Node *n = Find(*id, "productText"))
                Info()->SetDescription(Text(*n, "description"));
            Identity(*id);
        }
        if (const Node *ap = Find(b, "ApplicationProcess")) Collect(*ap);
        return true;
    }

    void Identity(const Node &id) {
        // Stays unset until a conversion succeeds, and is used only then. A number that cannot be
        // read leaves the value from an earlier identity element in place.
        uint32_t v;
        if (const Node *n = Find(id, "vendorID"); n && TextToUnsigned32(n->text, v)) vendor_ = v;
        if (const Node *n = Find(id, "productID"); n && TextToUnsigned32(n->text, v)) product_ = v;
        if (const Node *n = Find(id, "revisionNumber"); n && TextToUnsigned32(n->text, v))
            revision_ = v;
    }

    // Vendor, product and revision: from the identity elements, else from
    // the defaults of 1018h.
    void IdentityFromObjects() {
        // Without any identity or device information the model is left without it: objects alone
        // do not bring it into being, even when 1018h is there.
        if (!root_.HasDeviceInfo() && !vendor_ && !product_ && !revision_) return;
        auto fromObject = [this](uint8_t sub) -> uint32_t {
            const CCANopenObject *o = root_.ObjectByIndex(CO_IDX_IDENTITY);
            if (!o) return 0;
            const int at = o->FindEntry(sub);
            return at < 0 ? 0 : Unsigned32OrZero(o->EntryAt(at)->GetDefaultValue());
        };
        // An optional that holds 0 counts as given, so a vendor number written as 0 is not
        // replaced by the one from 1018h. Sub-indexes 1, 2 and 3 hold vendor, product and
        // revision.
        Info()->SetVendorNumber(vendor_ ? *vendor_ : fromObject(1));
        Info()->SetProductNumber(product_ ? *product_ : fromObject(2));
        Info()->SetRevisionNumber(revision_ ? *revision_ : fromObject(3));
    }

    void Collect(const Node &n) {
        for (int k : n.kids) {
            const Node &c = t_.nodes[std::size_t(k)];
            const Str *id = Attr(c, "uniqueID");
            if (c.name == "dataTypeList") {
                for (int d : c.kids) {
                    const Node &type = t_.nodes[std::size_t(d)];
                    if (const Str *tid = Attr(type, "uniqueID"))
                        types_.emplace(*tid, &type);
                }
            } else if (id && (c.name == "parameter" || c.name == "parameterTemplate")) {
                // emplace keeps the first of two elements with the same ID. Parameters and
                // templates share this map, so Parameter can follow both kinds of reference
                // through it.
                params_.emplace(*id, &c);
            } else if (c.name == "parameterList" || c.name == "templateList") {
                Collect(c);
            }
        }
    }

    // The data type held by `n` (a parameter, a varDeclaration, an array):
    // a simple type element or a reference into the dataTypeList.
    bool TypeOf(const Node &n, TypeInfo &out, Fault &f, int depth = 0) {
        for (int k : n.kids) {
            const Node &c = t_.nodes[std::size_t(k)];
            // The first child that names a type decides. When no child does, TypeOf returns true
            // with `out` unchanged: a missing type is no fault, a broken reference is.
            if (int code = SimpleType(c.name)) {
                out.code = code;
                return true;
            }
            if (c.name != "dataTypeIDRef") continue;
            const std::string ref = AttrOr(c, "uniqueIDRef");
            auto it = types_.find(ref);
            if (it == types_.end())
                return Refuse(f, c, "the data type '" + ref + "' is not in the dataTypeList");
            // Stops a loop without a record of the types visited: 16 references are followed, one
            // more is refused, even in a chain that does not close.
            if (depth >= 16)
                return Refuse(f, c, "data types refer to each other in a loop (at '" + ref + "')");
            const Node &type = *it->second;
            if (type.name == "array") {
                out.compound = &type;
                TypeInfo element;
                if (!TypeOf(type, element, f, depth + 1)) return false;
                // An array stands for its element type: an array of UINT gives the code of
                // UNSIGNED16, with `compound` pointing at the array.
                out.code = element.code;
            } else if (type.name == "struct") {
                out.compound = &type;
            } else {
                // enum, derived: the base type they name
                if (type.name == "enum") out.enumeration = &type;
                TypeInfo base;
                if (!TypeOf(type, base, f, depth + 1)) return false;
                out.code = base.code;
            }
            return true;
        }
        return true;
    }

    // These are the words of a parameter's `access`, matched exactly. An object's own `accessType`
    // uses another set and goes through AccessTypeFromText.
    static int AccessOfParameter(const std::string &a) {
        if (a == "const") return ACCESS_CONST;
        if (a == "write") return ACCESS_WO;
        if (a == "readWrite") return ACCESS_RW;
        if (a == "readWriteInput") return ACCESS_RWR;
        if (a == "readWriteOutput") return ACCESS_RWW;
        return ACCESS_RO; // read, noAccess, or not given
    }

    // A parameter that describes a value (an access or a data type); one
    // with only a label and a description leaves the access alone.
    bool DescribesValue(const Node *param, Fault &f) {
        // A TypeOf that fails counts as "no type" here. That hides nothing, because Describe has
        // by then walked the same chain and would have refused it. The chain of templates must
        // have been recorded by Parameter.
        for (const Node *p = param; p; p = Next(p)) {
            if (Attr(*p, "access")) return true;
            TypeInfo t;
            if (TypeOf(*p, t, f) && (t.code || t.compound)) return true;
        }
        return false;
    }

    // A parameter's access, or its template's; "read" when none says.
    int ParameterAccess(const Node *param) const {
        // The nearest one wins: a template is asked only when the parameter itself has no access
        // attribute.
        for (const Node *p = param; p; p = Next(p))
            if (const Str *a = Attr(*p, "access")) return AccessOfParameter(*a);
        return ACCESS_RO;
    }

    static int PdoMapping(const std::string &m) {
        if (EqualNoCase(m, "default")) return PDOMAPPING_DEFAULT;
        // The direction is not carried over: the model gets the same value for TPDO, RPDO and
        // optional.
        if (EqualNoCase(m, "optional") || EqualNoCase(m, "TPDO") || EqualNoCase(m, "RPDO"))
            return PDOMAPPING_OPTIONAL;
        return PDOMAPPING_NO;
    }

    // Finds the parameter of an object or sub-object and records its chain of templates for Next.
    // A null result has two meanings, told apart by `ok`: true when the element refers to no
    // parameter, false when a reference is broken and the fault is filled in.
    const Node *Parameter(const Node &o, Fault &f, bool &ok) {
        ok = true;
        const Str *ref = Attr(o, "uniqueIDRef");
        if (!ref) return nullptr;
        auto it = params_.find(*ref);
        if (it == params_.end()) {
            ok = Refuse(f, o, "uniqueIDRef '" + *ref + "' names no parameter");
            return nullptr;
        }
        // A parameter may take its description from a template.
        const Node *p = it->second;
        // Begins with the parameter itself, so a reference to itself is caught as well. With A
        // naming B and B naming A, the set holds A, takes B, then refuses A. Without this the
        // loops over Next would not end.
        std::set<const Node *> seen; // filled once a template is named
        while (const Str *tref = Attr(*p, "templateIDRef")) {
            if (seen.empty()) seen.insert(p);
            auto t = params_.find(*tref);
            if (t == params_.end()) {
                ok = Refuse(f, *p, "templateIDRef '" + *tref + "' names no template");
                return nullptr;
            }
            if (!seen.insert(t->second).second) {
                ok = Refuse(f, *p, "parameters refer to each other in a loop (at '" + *tref + "')");
                return nullptr;
            }
            templates_[p] = t->second;
            p = t->second;
        }
        // The parameter itself, not the last template reached; callers go on from it with Next.
        return it->second;
    }

    // The value description of an entry: first from its parameter (and the
    // parameter's templates), then from the object's own attributes, which
    // take precedence.
    bool Describe(CCANopenObjectEntry &e, const Node &o, const Node *param,
                  const TypeInfo *inherited, Fault &f, TypeInfo *type = nullptr) {
        TypeInfo local;
        TypeInfo &ti = type ? *type : local;
        // The weakest source of the type. A type found at the parameter or a template replaces it,
        // and a dataType attribute on the element replaces both.
        if (inherited) ti.code = inherited->code;
        for (const Node *p = param; p; p = Next(p)) {
            TypeInfo mine;
            if (!TypeOf(*p, mine, f)) return false;
            if (mine.code || mine.compound) {
                // Taken whole from the nearest one that names a type; the templates behind it are
                // no longer asked for one.
                ti = mine;
                break;
            }
        }
        // Left out for a parameter that describes no value, so that an access set by the caller
        // before this call is kept.
        if (param && DescribesValue(param, f)) e.SetAccess(ParameterAccess(param));
        // Walks from the parameter to its templates and fills a field only while it is empty, so
        // the nearer one has precedence.
        for (const Node *p = param; p; p = Next(p)) {
            if (e.GetDefaultValue().empty())
                if (const Node *d = Find(*p, "defaultValue"))
                    e.SetDefaultValue(AttrOr(*d, "value"));
            if (e.GetActualValue().empty())
                if (const Node *d = Find(*p, "actualValue")) e.SetActualValue(AttrOr(*d, "value"));
            if (e.GetDenotation().empty())
                if (const Node *d = Find(*p, "denotation")) e.SetDenotation(Text(*d, "label"));
            // The limits are taken as a pair: when the parameter gives only a minimum, the maximum
            // of its template is not added to it.
            if (e.GetLowLimit().empty() && e.GetHighLimit().empty())
                if (const Node *range = Path(*p, {"allowedValues", "range"})) {
                    if (const Node *m = Find(*range, "minValue"))
                        e.SetLowLimit(AttrOr(*m, "value"));
                    if (const Node *m = Find(*range, "maxValue"))
                        e.SetHighLimit(AttrOr(*m, "value"));
                }
            if (e.GetDescription().empty()) e.SetDescription(Text(*p, "description"));
        }
        if (ti.enumeration) Enumeration(e, *ti.enumeration);
        e.SetDataType(ti.code);

        unsigned long v;
        // From here on the element's own attributes override what the parameter gave, and an empty
        // one does so too: defaultValue="" clears a default taken from a parameter. A dataType
        // that cannot be read ends the reading, while unreadable objFlags are passed over.
        if (const Str *a = Attr(o, "dataType")) {
            if (!Hex(*a, 0xFFFF, v))
                return Refuse(f, o, "the dataType '" + *a + "' is no hexadecimal type number");
            e.SetDataType(int(v));
        }
        if (const Str *a = Attr(o, "accessType")) e.SetAccess(AccessTypeFromText(*a));
        if (const Str *a = Attr(o, "lowLimit")) e.SetLowLimit(*a);
        if (const Str *a = Attr(o, "highLimit")) e.SetHighLimit(*a);
        if (const Str *a = Attr(o, "defaultValue")) e.SetDefaultValue(*a);
        if (const Str *a = Attr(o, "actualValue")) e.SetActualValue(*a);
        if (const Str *a = Attr(o, "denotation")) e.SetDenotation(*a);
        if (const Str *a = Attr(o, "PDOmapping")) e.SetPdoMapping(PdoMapping(*a));
        if (const Str *a = Attr(o, "objFlags"); a && Hex(*a, 0xFFFFFFFFul, v))
            e.SetObjFlags(uint32_t(v));
        return true;
    }

    // Null at the end of the chain. Knows just the links that Parameter has recorded, so Parameter
    // must have run for the element first.
    const Node *Next(const Node *p) const {
        auto it = templates_.find(p);
        return it == templates_.end() ? nullptr : it->second;
    }

    void Enumeration(CCANopenObjectEntry &e, const Node &en) {
        CCANopenTable &t = e.Values();
        // A table that already has rows is left alone, so the values are not entered twice.
        if (t.RowCount() > 0) return;
        // The headings go to row -1; the values are counted from row 0.
        t.AppendToCell(-1, 0, "Value");
        t.AppendToCell(-1, 1, "Meaning");
        int row = 0;
        for (int k : en.kids) {
            const Node &v = t_.nodes[std::size_t(k)];
            if (v.name != "enumValue") continue;
            t.AppendToCell(row, 0, AttrOr(v, "value"));
            t.AppendToCell(row, 1, Text(v, "label"));
            ++row;
        }
        t.SetState(STATE_PUBLIC);
    }

    bool Object(const Node &o, Fault &f) {
        unsigned long index;
        const std::string indexText = AttrOr(o, "index");
        // A missing attribute arrives as an empty text, which Hex refuses, so it ends in the same
        // message as a wrong one.
        if (!Hex(indexText, 0xFFFF, index) || index == 0)
            return Refuse(f, o, "a CANopenObject without a valid index ('" + indexText + "')");
        // One object per element, in file order, as the XML description
        // reader does: an index given twice is the file's fault, not hidden.
        CCANopenObject *obj = root_.AddObject(uint16_t(index));
        obj->SetObjectName(AttrOr(o, "name"));
        // Without an objectType the object counts as a VAR, code 7. The text is tried as a number
        // first and as a word such as "ARRAY" only when that fails.
        const std::string codeText = AttrOr(o, "objectType", "7");
        uint8_t code = OBJECTCODE_VAR;
        if (!TextToUnsigned8(codeText, code)) code = uint8_t(ObjectCodeFromText(codeText));
        obj->SetObjectCode(code);
        const bool mandatory = index == CO_IDX_DEVICE_TYPE || index == CO_IDX_ERROR_REGISTER ||
                               index == CO_IDX_IDENTITY;
        obj->SetCategory(mandatory ? CATEGORY_MANDATORY : CATEGORY_OPTIONAL);
        bool ok;
        const Node *param = Parameter(o, f, ok);
        if (!ok) return false;
        // The name attribute has precedence; the parameter's label fills in for a missing or empty
        // one.
        if (param && obj->GetObjectName().empty()) obj->SetObjectName(Text(*param, "label"));
        for (const Node *p = param; p && obj->GetDescription().empty(); p = Next(p))
            obj->SetDescription(Text(*p, "description"));

        // An object without sub-indexes gets a single entry 0 that repeats its name and category
        // and carries the value.
        if (!obj->HasSubEntries()) {
            CCANopenObjectEntry *e = obj->AddEntry(0);
            e->SetParameterName(obj->GetObjectName());
            e->SetCategory(obj->GetCategory());
            if (!Describe(*e, o, param, nullptr, f)) return false;
            // Describe copied the parameter's description into the entry; the object already holds
            // that text, so it is removed here.
            e->SetDescription("");
            obj->SetDataType(e->GetDataType());
            return true;
        }
        // ARRAY, RECORD: the object's own type (an array's element type),
        // and what a sub-object without its own description inherits.
        TypeInfo type;
        // Thrown away afterwards: Describe needs an entry to write to, while what counts here is
        // the type, the dataType attribute and the check for faults.
        CCANopenObjectEntry scratch;
        if (!Describe(scratch, o, param, nullptr, f, &type)) return false;
        const bool array = type.compound && type.compound->name == "array";
        // The object's own attribute comes first, then the element type of an array. For a struct
        // without the attribute the object's type is not set.
        if (Attr(o, "dataType")) obj->SetDataType(scratch.GetDataType());
        else if (array) obj->SetDataType(type.code);
        // The members of a struct in file order. They are matched with the sub-objects by
        // position, not by sub-index: the first sub-object in the file takes the first member,
        // whatever its subIndex says.
        std::vector<const Node *> members;
        if (type.compound && type.compound->name == "struct")
            for (int k : type.compound->kids)
                if (t_.nodes[std::size_t(k)].name == "varDeclaration")
                    members.push_back(&t_.nodes[std::size_t(k)]);
        int position = 0;
        for (int k : o.kids) {
            const Node &s = t_.nodes[std::size_t(k)];
            if (s.name != "CANopenSubObject") continue;
            unsigned long sub;
            const std::string subText = AttrOr(s, "subIndex");
            if (!Hex(subText, 0xFF, sub))
                return Refuse(f, s,
                              "a CANopenSubObject without a valid subIndex ('" + subText + "')");
            CCANopenObjectEntry *e = obj->AddEntry(uint8_t(sub));
            e->SetParameterName(AttrOr(s, "name"));
            e->SetCategory(sub == 0 ? CATEGORY_MANDATORY : obj->GetCategory());
            const Node *sparam = Parameter(s, f, ok);
            if (!ok) return false;
            if (sparam && e->GetParameterName().empty())
                e->SetParameterName(Text(*sparam, "label"));
            TypeInfo inherited;
            // Sub-index 0 of an array holds the number of its entries, an UNSIGNED8, whatever the
            // type of the elements.
            if (array) inherited.code = sub == 0 ? CO_DEFTYPE_UNSIGNED8 : type.code;
            else if (position < int(members.size()) &&
                     !TypeOf(*members[std::size_t(position)], inherited, f))
                return false;
            // A sub-object without a parameter of its own has the access of
            // the object's parameter.
            if (!sparam && param && DescribesValue(param, f)) e->SetAccess(ParameterAccess(param));
            if (!Describe(*e, s, sparam, &inherited, f)) return false;
            ++position;
        }
        return true;
    }

    // ---- communication network profile ----

    void Network(const Node &b) {
        if (const Node *rates = Path(b, {"TransportLayers", "PhysicalLayer", "baudRate"})) {
            for (int k : rates->kids) {
                const Node &r = t_.nodes[std::size_t(k)];
                if (r.name != "supportedBaudRate") continue;
                std::string v = AttrOr(r, "value");
                // Keeps the leading digits: "250 Kbps" gives "250". A value of digits alone has no
                // such position, and substr then takes it whole. A rate the model does not know
                // gives a negative number and is passed over.
                const std::size_t sp = v.find_first_not_of("0123456789");
                const int i = CCANopenDeviceInfo::BaudRateFromText(v.substr(0, sp));
                if (i >= 0) Info()->SetBaudRate(i, true);
            }
        }
        const Node *nmt = Find(b, "NetworkManagement");
        if (!nmt) return;
        if (const Node *g = Find(*nmt, "CANopenGeneralFeatures")) {
            Info()->SetGranularity(Unsigned8OrZero(AttrOr(*g, "granularity")));
            Info()->SetNrOfRXPDO(Unsigned16OrZero(AttrOr(*g, "nrOfRxPDO")));
            Info()->SetNrOfTXPDO(Unsigned16OrZero(AttrOr(*g, "nrOfTxPDO")));
            Info()->SetSimpleBootUpSlave(Flag(AttrOr(*g, "bootUpSlave")));
            Info()->SetLSS_Supported(Flag(AttrOr(*g, "layerSettingServiceSlave")));
            Info()->SetGroupMessaging(Flag(AttrOr(*g, "groupMessaging")));
            // Accepts a word or a count: "true" and "4" both mean supported, "0" or a missing
            // attribute does not.
            const std::string dyn = AttrOr(*g, "dynamicChannels");
            Info()->SetDynamicChannelsSupported(Flag(dyn) || Unsigned8OrZero(dyn) != 0);
        }
        if (const Node *m = Find(*nmt, "CANopenMasterFeatures"))
            Info()->SetSimpleBootUpMaster(Flag(AttrOr(*m, "bootUpMaster")));
    }

    // Creates the device information on first use, so a description that says nothing about the
    // device remains without one.
    CCANopenDeviceInfo *Info() {
        if (!root_.HasDeviceInfo()) root_.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
        return root_.GetDeviceInfo();
    }

    const Tree &t_;
    CCANopen &root_;
    std::string lang_;
    // Keyed by views of the nodes' own uniqueID values (the tree outlives
    // the walk, and its nodes never move).
    std::unordered_map<std::string_view, const Node *> types_, params_;
    // From a parameter or template to the template it names; filled by Parameter, read by Next.
    std::unordered_map<const Node *, const Node *> templates_;
    // Optional, so that a number given as 0 can be told from one not given.
    std::optional<uint32_t> vendor_, product_, revision_;
};

bool ReadFrom(CCANopen &root, CXmlReader &reader, std::size_t bytes, std::size_t *line,
              std::string *why) {
    Tree tree;
    Fault f;
    // The Walker runs only when the tree is complete. The tree ends with this function, so the
    // model must hold copies of its texts and not views.
    bool ok = tree.Build(reader, f, bytes) && Walker(tree, root).Run(f);
    if (!ok) {
        if (line) *line = f.line;
        if (why) *why = f.text;
    }
    return ok;
}

} // namespace

bool ReadXdd(CCANopen &root, const std::string &path, std::size_t *line, std::string *why) {
    CXmlReader reader(path);
    if (reader.GetKind() == CXmlReader::kError) {
        if (line) *line = 0;
        if (why) *why = "cannot open the file";
        return false;
    }
    struct stat st;
    // Serves only to reserve room for the elements; when stat fails, 0 does no harm beyond a few
    // more allocations.
    const std::size_t bytes = ::stat(path.c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
    return ReadFrom(root, reader, bytes, line, why);
}

bool ReadXddMemory(CCANopen &root, const void *data, std::size_t size, std::size_t *line,
                   std::string *why) {
    CXmlReader reader;
    reader.OpenMemory(data, size);
    return ReadFrom(root, reader, size, line, why);
}
