/*
 * Checks a JSON text in one forward pass and builds values just for the members named in a Wanted
 * tree. parse() puts a Reader on the text; its value() picks a reading by the first character and
 * recurses through object() and array(). They share one cursor that moves forward and is not set
 * back, so a false from any step ends the whole reading. A null out pointer travels down the
 * recursion and means the text is checked but nothing is stored. The finished Value is then asked
 * through find() and asString().
 */
#include "config/ManifestJson.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace ManifestJson {

// The answer refers into the vector inside, so adding another key to the same Wanted may move it:
// use it at once rather than hold it across additions.
Wanted& Wanted::operator[](const std::string& key) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return inside[i];
  names.push_back(key);
  inside.emplace_back();
  return inside.back();
}

const Wanted* Wanted::find(const std::string& key) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return &inside[i];
  return nullptr;
}

std::string Value::asString() const {
  if (mType == Json::stringValue) return mText;
  if (mType == Json::booleanValue) return mBoolean ? "true" : "false";
  return "";
}

const Value* Value::find(const char* begin, const char* end) const {
  if (mType != Json::objectValue) return nullptr;
  const std::size_t length = static_cast<std::size_t>(end - begin);
  for (std::size_t i = 0; i < mNames.size(); ++i) {
    const std::string& name = mNames[i];
    // Lengths are compared first, so "ab" does not match "abc", and a key holding a zero byte
    // still compares whole.
    if (name.size() == length && std::memcmp(name.data(), begin, length) == 0) return &mValues[i];
  }
  return nullptr;
}

const Value& Value::nullSingleton() {
  // Allocated once and not deleted, so references to it stay valid even while other static objects
  // are destroyed at exit.
  static const Value* null = new Value;
  return *null;
}

// One pass over the text; every read answers false when the text is not
// one this reader reads. Values are kept only where wanted is given.
class Reader {
 public:
  // Keeps pointers into body, which must outlive the reader and stay unchanged.
  explicit Reader(const std::string& body) : mAt(body.data()), mEnd(body.data() + body.size()) {}

  bool document(const Wanted& wanted, Value& root) {
    return value(&wanted, &root, 0) && (skipSpaces(), mAt == mEnd);
  }

 private:
  void skipSpaces() {
    while (mAt < mEnd && (*mAt == ' ' || *mAt == '\t' || *mAt == '\n' || *mAt == '\r')) ++mAt;
  }

  bool literal(const char* word) {
    const std::size_t length = std::strlen(word);
    // The length test comes first so that memcmp stays inside the text. What follows the word is
    // left to the caller: in "truex" the x fails where a comma, a bracket or the end is due.
    if (static_cast<std::size_t>(mEnd - mAt) < length || std::memcmp(mAt, word, length) != 0)
      return false;
    mAt += length;
    return true;
  }

  // wanted: what to keep inside an object (null: keep nothing inside);
  // out: where to keep the value (null: only check it).
  bool value(const Wanted* wanted, Value* out, int depth) {
    skipSpaces();
    if (mAt == mEnd) return false;
    switch (*mAt) {
      case '{':
        // The root container has depth 1, so 64 nested levels pass and the 65th is refused; this
        // also bounds the recursion.
        return object(wanted, out, depth + 1);
      case '[':
        // wanted is not passed on, so an object inside a kept array keeps its type but no members.
        return array(out, depth + 1);
      case '"':
        if (out) out->mType = Json::stringValue;
        return string(out ? &out->mText : nullptr);
      case 't':
      case 'f':
        if (out) {
          out->mType = Json::booleanValue;
          out->mBoolean = *mAt == 't';
        }
        return literal(*mAt == 't' ? "true" : "false");
      case 'n':
        // out needs no change: each caller hands in a fresh Value, whose type is already null.
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(const Wanted* wanted, Value* out, int depth) {
    if (depth > kDeepest) return false;
    if (out) out->mType = Json::objectValue;
    ++mAt;
    skipSpaces();
    if (mAt < mEnd && *mAt == '}') return ++mAt, true;
    std::string key;
    for (;;) {
      skipSpaces();
      // string() steps over its first byte unchecked, so the quote is tested here. This also
      // refuses {"a":1,}, where a brace follows the comma.
      if (mAt == mEnd || *mAt != '"' || !string(&key)) return false;
      skipSpaces();
      if (mAt == mEnd || *mAt != ':') return false;
      ++mAt;
      // Null for a member not asked for, and for everything below it; its value is still checked
      // in full.
      const Wanted* inside = out && wanted ? wanted->find(key) : nullptr;
      if (inside) {
        Value member;
        if (!value(inside, &member, depth)) return false;
        keep(*out, key, std::move(member));
      } else if (!value(nullptr, nullptr, depth)) {
        return false;
      }
      skipSpaces();
      if (mAt == mEnd) return false;
      if (*mAt == '}') return ++mAt, true;
      if (*mAt++ != ',') return false;
    }
  }

  // The last of a key given twice counts.
  static void keep(Value& object, const std::string& key, Value member) {
    for (std::size_t i = 0; i < object.mNames.size(); ++i) {
      if (object.mNames[i] == key) {
        // Replaces the earlier value whole, without merging: {"a":{"x":1},"a":{"y":2}} leaves no
        // x. Names stay unique, so the first match in find() is the last one given.
        object.mValues[i] = std::move(member);
        return;
      }
    }
    object.mNames.push_back(key);
    object.mValues.push_back(std::move(member));
  }

  bool array(Value* out, int depth) {
    if (depth > kDeepest) return false;
    if (out) out->mType = Json::arrayValue;
    ++mAt;
    skipSpaces();
    if (mAt < mEnd && *mAt == ']') return ++mAt, true;
    for (;;) {
      if (out) {
        Value item;
        if (!value(nullptr, &item, depth)) return false;
        out->mValues.push_back(std::move(item));
      } else if (!value(nullptr, nullptr, depth)) {
        return false;
      }
      skipSpaces();
      if (mAt == mEnd) return false;
      if (*mAt == ']') return ++mAt, true;
      if (*mAt++ != ',') return false;
    }
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A code point below the surrogates or above them, as UTF-8.
  static void appendUtf8(std::string& text, unsigned code) {
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      // Four hex digits reach at most 0xFFFF, so three bytes suffice: 0x20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Entered with the cursor just past the backslash. With text null the escape is checked all the
  // same.
  bool escape(std::string* text) {
    if (mAt == mEnd) return false;
    const char c = *mAt++;
    char plain = 0;
    switch (c) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        // Makes sure of four bytes, so the loop below needs no end test.
        if (mEnd - mAt < 4) return false;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hexDigit(*mAt++);
          if (digit < 0) return false;
          code = code * 16 + static_cast<unsigned>(digit);
        }
        if (code >= 0xD800 && code <= 0xDFFF) return false;  // pairs: jsoncpp's reading
        if (text) appendUtf8(*text, code);
        return true;
      }
      default:
        return false;
    }
    if (text) *text += plain;
    return true;
  }

  // A string from its opening quote; its characters go to text when given.
  bool string(std::string* text) {
    if (text) text->clear();
    ++mAt;
    for (;;) {
      const char* run = mAt;
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // taken for control characters.
      while (mAt < mEnd && *mAt != '"' && *mAt != '\\' && static_cast<unsigned char>(*mAt) >= 0x20)
        ++mAt;
      // The plain run goes in before the escape after it is decoded, which keeps the characters in
      // order.
      if (text) text->append(run, static_cast<std::size_t>(mAt - run));
      if (mAt == mEnd || static_cast<unsigned char>(*mAt) < 0x20) return false;
      // Just a quote or a backslash can stand here; the step passes either, as escape() expects.
      if (*mAt++ == '"') return true;
      if (!escape(text)) return false;
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, at most 40 digits before
  // the exponent and 2 in it, so that jsoncpp reads it as a number too.
  bool number(Value* out) {
    const bool negative = mAt < mEnd && *mAt == '-';
    if (negative) ++mAt;
    const char* digits = mAt;
    while (mAt < mEnd && isDigit(*mAt)) ++mAt;
    const char* integerEnd = mAt;
    // Refuses "-" and ".5", which have no integer digits, and "01"; a single "0" passes.
    if (integerEnd == digits || (*digits == '0' && integerEnd - digits > 1)) return false;
    bool real = false;
    if (mAt < mEnd && *mAt == '.') {
      real = true;
      const char* fraction = ++mAt;
      while (mAt < mEnd && isDigit(*mAt)) ++mAt;
      if (mAt == fraction) return false;
    }
    // The count includes the decimal point but not the minus sign.
    if (mAt - digits > 40) return false;
    if (mAt < mEnd && (*mAt == 'e' || *mAt == 'E')) {
      real = true;
      ++mAt;
      if (mAt < mEnd && (*mAt == '+' || *mAt == '-')) ++mAt;
      const char* exponent = mAt;
      while (mAt < mEnd && isDigit(*mAt)) ++mAt;
      if (mAt == exponent || mAt - exponent > 2) return false;
    }
    if (!out) return true;
    // Real is the type unless the integer below fits; a real keeps no magnitude, so asUInt64()
    // gives 0 for it.
    out->mType = Json::realValue;
    if (real) return true;
    // Integers up to 2^64 - 1, negative ones down to -2^63; beyond, reals.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : UINT64_MAX;
    uint64_t magnitude = 0;
    for (const char* p = digits; p < integerEnd; ++p) {
      const auto digit = static_cast<uint64_t>(*p - '0');
      // Tests before multiplying, so nothing wraps. With limit 18446744073709551615, a last digit
      // 5 after 1844674407370955161 fits, as (limit - 5) / 10 equals it; a 6 gives one less and
      // the number stays real.
      if (magnitude > (limit - digit) / 10) return true;
      magnitude = magnitude * 10 + digit;
    }
    // The sign is kept apart from the magnitude, so -2^63 fits; "-0" is negative with magnitude 0,
    // which isUInt64() accepts.
    out->mNegative = negative;
    out->mMagnitude = magnitude;
    // As jsoncpp types them: above the largest int an unsigned one.
    out->mType = !negative && magnitude > static_cast<uint64_t>(INT32_MAX) ? Json::uintValue
                                                                           : Json::intValue;
    return true;
  }

  const char* mAt;
  const char* mEnd;
};

std::optional<Value> parse(const std::string& body, const Wanted& wanted) {
  Value root;
  Reader reader(body);
  // A root filled in part before a failure is dropped here, so callers see a complete document or
  // nullopt.
  if (!reader.document(wanted, root)) return std::nullopt;
  return root;
}

}  // namespace ManifestJson
