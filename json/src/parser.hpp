#pragma once
// The recursive-descent reader that builds a Value from text. Used by parse() and
// parse_located() and, for one value at a time, by TextReader. Private to zarn_json.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan.hpp"
#include "zarn/json/error.hpp"
#include "zarn/json/value.hpp"

namespace zarn::json::detail {

class Parser {
 public:
  // Reads from `text`; `depth` is the number of arrays and objects already open around the
  // first value read (TextReader starts inside records).
  explicit Parser(std::string_view text, std::size_t depth = 0);

  // Reads one value starting at `p` (white space first). On success returns the byte after it;
  // on failure returns nullptr and fault() / path() tell what and where.
  [[nodiscard]] const char* read_value(const char* p, Value& out);
  // As read_value, checking the value without building it.
  [[nodiscard]] const char* skip_value(const char* p);

  [[nodiscard]] const Fault& fault() const { return fault_; }
  // Where in the value the fault lies: "params.items[1]", "[0].name", or empty.
  [[nodiscard]] std::string path() const;

 private:
  // One step of the path to a fault, collected innermost first while the reader unwinds.
  struct Segment {
    std::string key;
    std::size_t index = 0;
    bool is_index = false;
  };

  template <bool kBuild>
  const char* value(const char* p, Value* out);
  template <bool kBuild>
  const char* array(const char* p, Value* out);
  template <bool kBuild>
  const char* object(const char* p, Value* out);
  const char* fail(std::string_view message, const char* at);
  // Opens the container whose opening bracket is at `p`, one level deeper: returns its first
  // item or its closing bracket, or nullptr at a fault (too deep, or the text ends).
  const char* open(const char* p, const Brackets& brackets);
  // The members staged above `base`, taken off members_ as an object.
  Object staged_object(std::size_t base);

  // Items a container keeps on the stacks below before it takes storage of its own.
  static constexpr std::size_t kStaged = 16;

  const char* end_;
  std::size_t depth_;
  Fault fault_;
  std::vector<Segment> segments_;
  // The first kStaged elements and members of each open container.
  std::vector<Value> elements_;
  std::vector<Object::Member> members_;
};

}  // namespace zarn::json::detail
