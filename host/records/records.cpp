/*
 * Builds and queries a map of a gauge module's records in guest memory. Discover walks outward
 * from the linkage record: the gauge header, its name, the top element, the element tree through
 * each children array, and each element's failure list and needle calibration table. AddMouseAreas
 * and AddBoundVariable add more records later. Each Record keeps an address, a type, an entry
 * count and a name, and Name turns any address inside one back into "record[entry].field" using
 * the field layouts below. Discover sets the module bounds that Pointer, IsElement and the list
 * checks rely on, so it has to run before any of them. ReadElement then re-reads an element's
 * state on demand and checks its lists again each time.
 */
#include "records/records.h"
#include "host_limits.h"
#include "base/hex_text.h"

#include <algorithm>
#include <cstring>

#include "base/counted.h"
#include "base/host_error.h"

namespace gauge {
namespace {

// Each LAYOUT_* list calls this macro once per field, so every table below becomes a vector of
// {name, offset, size} entries in the order the layout gives them.
#define FIELD_LAYOUT(name, offset, size) {#name, offset, size},
const std::vector<FieldLayout> kLinkage = {LAYOUT_MODULE_LINKAGE(FIELD_LAYOUT)};
const std::vector<FieldLayout> kImport = {LAYOUT_SERVICE_IMPORT(FIELD_LAYOUT)};
const std::vector<FieldLayout> kHeader = {LAYOUT_GAUGE_HEADER(FIELD_LAYOUT)};
const std::vector<FieldLayout> kMouseArea = {LAYOUT_MOUSE_AREA(FIELD_LAYOUT)};
const std::vector<FieldLayout> kVariable = {LAYOUT_MODULE_VARIABLE(FIELD_LAYOUT)};
const std::vector<FieldLayout> kFailure = {LAYOUT_FAILURE_ENTRY(FIELD_LAYOUT)};
const std::vector<FieldLayout> kCalibration = {LAYOUT_NONLINEARITY_POINT(FIELD_LAYOUT)};
const std::vector<FieldLayout> kElementHead = {LAYOUT_ELEMENT_HEADER(FIELD_LAYOUT)};
const std::vector<FieldLayout> kStaticImage = {LAYOUT_STATIC_IMAGE_ELEMENT(FIELD_LAYOUT)};
const std::vector<FieldLayout> kNeedle = {LAYOUT_NEEDLE_ELEMENT(FIELD_LAYOUT)};
const std::vector<FieldLayout> kString = {LAYOUT_STRING_ELEMENT(FIELD_LAYOUT)};
const std::vector<FieldLayout> kSprite = {LAYOUT_SPRITE_ELEMENT(FIELD_LAYOUT)};
// A pointer or text record has one unnamed field, so FieldName gives "" for it; Name indexes text
// by byte offset instead.
const std::vector<FieldLayout> kPointerFields = {{"", 0, 4}};
const std::vector<FieldLayout> kTextFields = {{"", 0, 1}};
const std::vector<FieldLayout> kPoint = {{"x", layout::Point::x, layout::kWord},
                                         {"y", layout::Point::y, layout::kWord}};
// Reuses the Point offsets and words, named width and height, for the string element's text_size.
const std::vector<FieldLayout> kSize = {{"width", layout::Point::x, layout::kWord},
                                        {"height", layout::Point::y, layout::kWord}};
// Four words at offsets 0, 4, 8 and 12, matching the four box reads in MouseAreaList.
const std::vector<FieldLayout> kBox = {{"x", 0, 4}, {"y", 4, 4}, {"width", 8, 4}, {"height", 12, 4}};
#undef FIELD_LAYOUT

using host_limits::kMaxElements;
using host_limits::kMaxListEntries;

// How a field of more than one word breaks down into named parts.
struct Shape {
  // Null when the field has no named parts.
  const std::vector<FieldLayout>* parts = nullptr;  // named sub-fields
  // When non-zero, the field is an array of entries this many bytes long, each named by `parts` if
  // there are any.
  uint32_t unit = 0;                               // or array entries of this size
};

// The choice is made by field name, not by layout. For example, "variables" is an array of
// RECORD_SIZE_MODULE_VARIABLE-byte entries, each named through kVariable. A field listed as a
// value stays whole, so an 8-byte double is not split into word entries.
Shape ShapeOf(const FieldLayout& f) {
  const std::string n = f.name;
  if (n == "head") return {&kElementHead, 0};
  if (n == "variable") return {&kVariable, 0};
  if (n == "variables") return {&kVariable, RECORD_SIZE_MODULE_VARIABLE};
  if (n == "position" || n == "host_point" || n == "origin" || n == "needle_point" || n == "point")
    return {&kPoint, 0};
  if (n == "text_size") return {&kSize, 0};
  if (n == "box") return {&kBox, 0};
  if (n == "value" || n == "previous_value" || n == "factor" || n == "host_value") return {};
  // Eight-byte entries, so each stored double gets one index.
  if (n == "host_values") return {nullptr, 8};
  // One-byte entries, so a byte inside the font name reads as font_face[n].
  if (n == "font_face") return {nullptr, 1};
  // Any other field wider than a word reads as an array of words, such as "name[2]" for the third
  // word.
  if (f.size > 4) return {nullptr, 4};
  return {};
}

// Formats an entry index as "[i]", used both for array fields and for list records.
std::string Index(uint32_t i) {
  std::string text = "[";
  text += std::to_string(i);
  text += ']';
  return text;
}

// Finds the field whose byte range covers `offset` and names the position recursively. Example: an
// offset 20 bytes into a "variables" field whose unit is 16 gives "variables[1]", followed by "."
// and whatever kVariable names at offset 4. The result is "" when no field covers the offset, such
// as padding.
std::string NameIn(const std::vector<FieldLayout>& fields, uint32_t offset) {
  for (const FieldLayout& f : fields) {
    if (offset < f.offset || offset >= f.offset + f.size) continue;
    const uint32_t inner = offset - f.offset;
    const Shape shape = ShapeOf(f);
    std::string name = f.name;
    if (shape.unit) {
      name += Index(inner / shape.unit);
      if (shape.parts) {
        const std::string part = NameIn(*shape.parts, inner % shape.unit);
        if (!part.empty()) name += "." + part;
      }
    } else if (shape.parts) {
      const std::string part = NameIn(*shape.parts, inner);
      // The element head's fields are named without a "head." prefix, so an element's bitmap_id
      // reads as if it were one of its own fields.
      if (shape.parts == &kElementHead) return part;  // head fields read as the element's own
      if (!part.empty()) name += "." + part;
    }
    return name;
  }
  return "";
}

}  // namespace

// The byte size of one entry of a record type. A Record's size is this times its count.
uint32_t RecordSize(RecordType type) {
  switch (type) {
    case RecordType::kModuleLinkage: return RECORD_SIZE_MODULE_LINKAGE;
    case RecordType::kServiceImport: return RECORD_SIZE_SERVICE_IMPORT;
    case RecordType::kGaugeHeader: return RECORD_SIZE_GAUGE_HEADER;
    case RecordType::kMouseArea: return RECORD_SIZE_MOUSE_AREA;
    case RecordType::kModuleVariable: return RECORD_SIZE_MODULE_VARIABLE;
    case RecordType::kFailureEntry: return RECORD_SIZE_FAILURE_ENTRY;
    case RecordType::kNonlinearityPoint: return RECORD_SIZE_NONLINEARITY_POINT;
    case RecordType::kStaticImageElement: return RECORD_SIZE_STATIC_IMAGE_ELEMENT;
    case RecordType::kNeedleElement: return RECORD_SIZE_NEEDLE_ELEMENT;
    case RecordType::kStringElement: return RECORD_SIZE_STRING_ELEMENT;
    case RecordType::kSpriteElement: return RECORD_SIZE_SPRITE_ELEMENT;
    // One word per entry: a pointer record's count is the number of words in its array, including
    // a terminating null.
    case RecordType::kPointer: return 4;
    // One byte per entry: a text record's count is its length in bytes, including the terminating
    // zero.
    case RecordType::kText: return 1;
  }
  // Reached only for an enum value outside the listed cases; such a value is treated as a single
  // word.
  return 4;
}

// The fallback mirrors RecordSize, so an unknown type is named as one unnamed word.
const std::vector<FieldLayout>& RecordFields(RecordType type) {
  switch (type) {
    case RecordType::kModuleLinkage: return kLinkage;
    case RecordType::kServiceImport: return kImport;
    case RecordType::kGaugeHeader: return kHeader;
    case RecordType::kMouseArea: return kMouseArea;
    case RecordType::kModuleVariable: return kVariable;
    case RecordType::kFailureEntry: return kFailure;
    case RecordType::kNonlinearityPoint: return kCalibration;
    case RecordType::kStaticImageElement: return kStaticImage;
    case RecordType::kNeedleElement: return kNeedle;
    case RecordType::kStringElement: return kString;
    case RecordType::kSpriteElement: return kSprite;
    case RecordType::kPointer: return kPointerFields;
    case RecordType::kText: return kTextFields;
  }
  return kPointerFields;
}

// Only the four element kinds have a record type. The nullopt result is how WalkElement and
// IsElement reject a kind word read from the module.
std::optional<RecordType> ElementRecordType(ElementKind kind) {
  switch (kind) {
    case ElementKind::kStaticImage: return RecordType::kStaticImageElement;
    case ElementKind::kNeedle: return RecordType::kNeedleElement;
    case ElementKind::kString: return RecordType::kStringElement;
    case ElementKind::kSprite: return RecordType::kSpriteElement;
  }
  return std::nullopt;
}

const char* ElementKindName(ElementKind kind) {
  switch (kind) {
    case ElementKind::kStaticImage: return "static image";
    case ElementKind::kNeedle: return "needle";
    case ElementKind::kString: return "string";
    case ElementKind::kSprite: return "sprite";
  }
  return "unknown";
}

const char* AreaTypeName(AreaType type) {
  switch (type) {
    case AreaType::kEndOfList: return "end of list";
    case AreaType::kParent: return "parent";
    case AreaType::kChild: return "child";
    case AreaType::kEndOfParent: return "end of parent";
  }
  return "unknown";
}

// Each ElementSnapshot alternative converts to ElementCommon, so the visitor returns the shared
// head part of any kind.
const ElementCommon& Common(const ElementSnapshot& element) {
  return std::visit([](const auto& e) -> const ElementCommon& { return e; }, element);
}

// Maps a snapshot back to its kind by variant index. This is correct only while the variant lists
// its alternatives in this same order: static image, needle, string, sprite.
ElementKind KindOf(const ElementSnapshot& element) {
  constexpr ElementKind kinds[] = {ElementKind::kStaticImage, ElementKind::kNeedle, ElementKind::kString,
                                   ElementKind::kSprite};
  return kinds[element.index()];
}

// A string element gives its whole results vector. A needle or sprite gives one entry when its
// result is set and none otherwise. A static image always gives none.
std::vector<double> Results(const ElementSnapshot& element) {
  if (const auto* s = std::get_if<StringState>(&element)) return s->results;
  std::optional<double> result;
  if (const auto* n = std::get_if<NeedleState>(&element)) result = n->result;
  if (const auto* s = std::get_if<SpriteState>(&element)) result = s->result;
  return result ? std::vector<double>{*result} : std::vector<double>{};
}

// Pairs each value-callback word with the variable record it fills. The string element's three
// slots step a word apart for the callbacks and one variable record apart for the variables.
std::vector<ValueSlot> ValueSlots(ElementKind kind, uint32_t element) {
  switch (kind) {
    case ElementKind::kNeedle:
      return {{element + layout::Needle::value_callback, element + layout::Needle::variable}};
    case ElementKind::kSprite:
      return {{element + layout::Sprite::value_callback, element + layout::Sprite::variables}};
    case ElementKind::kString: {
      std::vector<ValueSlot> slots;
      for (uint32_t i = 0; i < 3; ++i)
        slots.push_back({element + layout::String::value_callbacks + layout::kWord * i,
                         element + layout::String::variables + layout::Variable::kSize * i});
      return slots;
    }
    default:
      return {};
  }
}

// The addresses of an element's variable records. A needle has one; a sprite or string has three
// in a row, each layout::Variable::kSize bytes apart.
std::vector<uint32_t> VariableRecords(ElementKind kind, uint32_t element) {
  switch (kind) {
    case ElementKind::kNeedle:
      return {element + layout::Needle::variable};
    case ElementKind::kSprite:
    case ElementKind::kString: {
      const uint32_t first = element + (kind == ElementKind::kSprite ? layout::Sprite::variables : layout::String::variables);
      return {first, first + layout::Variable::kSize, first + 2 * layout::Variable::kSize};
    }
    default:
      return {};
  }
}

// The ids as read into the snapshot by ReadOwn: one for a needle, three for a string or sprite,
// none for a static image.
std::vector<int32_t> VariableIds(const ElementSnapshot& element) {
  if (const auto* n = std::get_if<NeedleState>(&element)) return {n->variable_id};
  if (const auto* s = std::get_if<StringState>(&element)) return {s->variable_ids.begin(), s->variable_ids.end()};
  if (const auto* s = std::get_if<SpriteState>(&element)) return {s->variable_ids.begin(), s->variable_ids.end()};
  return {};
}

bool MouseAreaInfo::Contains(int32_t px, int32_t py) const {
  // The right and bottom edges are computed in 64 bits so that x + width cannot overflow. For
  // example, x = 2147483600 and width = 100 would wrap in int32 and make every point fail the
  // test.
  return px >= x && py >= y && int64_t(px) < int64_t(x) + width && int64_t(py) < int64_t(y) + height;
}

std::string FieldName(RecordType type, uint32_t offset) { return NameIn(RecordFields(type), offset); }

uint32_t Record::size() const { return RecordSize(type) * count; }

// Duplicate addresses are ignored, so a list reached twice keeps the name it was first given.
// by_address_ maps each start address to its index in records_.
void RecordMap::Add(uint32_t address, RecordType type, uint32_t count, std::string name) {
  if (by_address_.count(address)) return;  // shared lists keep their first name
  by_address_[address] = records_.size();
  records_.push_back({address, type, count, std::move(name)});
}

// Reads a pointer word. Null passes and is returned as 0; any other value must lie in
// [module_begin_, module_end_), or the read is refused with `what` naming the word.
uint32_t RecordMap::Pointer(const GuestMemory& emulator, uint32_t at, const std::string& what) const {
  const uint32_t p = emulator.ReadWord(at);
  if (p && (p < module_begin_ || p >= module_end_)) {
    throw HostError(ErrorKind::kBadRecord, "inconsistent records: " + what + " points outside the module (" +
                                          Address(p) + ")");
  }
  return p;
}

// The order of steps matters. The bounds are set first because every later Pointer call checks
// against them. The header's name is recorded with its length plus one, to cover the terminator.
// top_element_ref is read as the address of a word that holds the top element, so both the
// reference word and the element are checked.
void RecordMap::Discover(const GuestMemory& emulator, uint32_t linkage, uint32_t import_table,
                         uint32_t module_begin, uint32_t module_end) {
  module_begin_ = module_begin;
  module_end_ = module_end;
  Add(linkage, RecordType::kModuleLinkage, 1, "Linkage");
  Add(import_table, RecordType::kServiceImport, 1, "ImportTable");
  gauge_header_ = Pointer(emulator, linkage + layout::Linkage::gauges, "Linkage.gauges[0]");
  if (!gauge_header_) throw HostError(ErrorKind::kBadRecord, "inconsistent records: Linkage lists no gauge");
  Add(gauge_header_, RecordType::kGaugeHeader, 1, "gauge header");
  if (const uint32_t name = Pointer(emulator, gauge_header_ + layout::GaugeHeader::name, "gauge header.name"))
    Add(name, RecordType::kText, uint32_t(emulator.ReadString(name, host_limits::kMaxNameLength).size() + 1), "gauge name");
  const uint32_t top_ref = Pointer(emulator, gauge_header_ + layout::GaugeHeader::top_element_ref,
                                 "gauge header.top_element_ref");
  if (!top_ref) throw HostError(ErrorKind::kBadRecord, "inconsistent records: no top element");
  Add(top_ref, RecordType::kPointer, 1, "top_element");
  const uint32_t top = Pointer(emulator, top_ref, "top_element");
  if (!top) throw HostError(ErrorKind::kBadRecord, "inconsistent records: top_element is null");
  WalkElement(emulator, top, -1);
}

// Depth-first and pre-order: each element's index is its place in elements_, and the top element
// has parent -1. The linear search rejects an element reached twice, whether through a true cycle
// or a child shared by two parents.
void RecordMap::WalkElement(const GuestMemory& emulator, uint32_t address, int parent) {
  for (const ElementInfo& e : elements_)
    if (e.address == address) throw HostError(ErrorKind::kBadRecord, "inconsistent records: element tree has a cycle");
  if (elements_.size() >= kMaxElements)
    throw HostError(ErrorKind::kBadRecord, "inconsistent records: too many elements");
  ElementInfo info;
  info.index = int(elements_.size());
  info.address = address;
  info.parent = parent;
  info.kind = ElementKind(emulator.ReadWord(address + layout::ElementHead::kind));
  info.role = info.index == 0 ? "top element"
                              : "element[" + std::to_string(info.index) + "] (" +
                                    ElementKindName(info.kind) + ")";
  const auto type = ElementRecordType(info.kind);
  // The kind is checked first because the record size used in the next bound depends on it.
  if (!type)
    throw HostError(ErrorKind::kBadRecord, "inconsistent records: " + info.role + " has unknown kind " +
                                          std::to_string(int32_t(info.kind)));
  if (address + RecordSize(*type) > module_end_)
    throw HostError(ErrorKind::kBadRecord, "inconsistent records: " + info.role + " runs past the module");
  elements_.push_back(info);
  Add(address, *type, 1, info.role);

  // The failure list's count includes its ending entry. FailureList, called here, refuses a list
  // that runs past the module.
  if (const uint32_t failures = emulator.ReadWord(address + layout::ElementHead::failures))
    Add(failures, RecordType::kFailureEntry, uint32_t(FailureList(emulator, info).size() + 1),
        "failures of " + info.role);
  if (info.kind == ElementKind::kNeedle) {
    const uint32_t table = Pointer(emulator, address + layout::Needle::calibration, info.role + ".calibration");
    const uint32_t count = emulator.ReadWord(address + layout::Needle::calibration_count);
    // A table with a count of 0 records nothing, but a non-zero count with a null table is
    // refused.
    if (!table && count) RefuseCountWithoutTable(info, count);
    if (table && count) {
      if (count > kMaxListEntries)
        throw HostError(ErrorKind::kBadRecord, "inconsistent records: " + info.role + " calibration count");
      Add(table, RecordType::kNonlinearityPoint, count, "calibration of " + info.role);
    }
  }
  // The children array ends at a null word. Its record counts that null, so three children give a
  // pointer record of four entries. The array is recorded before any child is walked.
  if (const uint32_t children = Pointer(emulator, address + layout::ElementHead::children, info.role + ".children")) {
    std::vector<uint32_t> list;
    for (uint32_t i = 0;; ++i) {
      // Refused once the list bound is reached, or when the next word would extend past
      // module_end_.
      if (i >= kMaxListEntries || children + layout::kWord * (i + 1) > module_end_) RefuseUnended(info, i, 0);
      const uint32_t at = children + layout::kWord * i;
      // Past the first entry, a word that is no element of the module is
      // most likely what follows an array without its null.
      if (i > 0 && !IsElement(emulator, emulator.ReadWord(at))) RefuseUnended(info, i, emulator.ReadWord(at));
      // The first entry is not tested by IsElement; if it is not null, it is validated when
      // WalkElement reads its kind.
      const uint32_t child = Pointer(emulator, at, info.role + ".children");
      if (!child) break;
      list.push_back(child);
    }
    Add(children, RecordType::kPointer, uint32_t(list.size() + 1), "children of " + info.role);
    for (uint32_t child : list) WalkElement(emulator, child, info.index);
  }
}

// A word that could end a children array or name an element: null, or the
// address of a record of a known element kind that fits in the module.
bool RecordMap::IsElement(const GuestMemory& emulator, uint32_t address) const {
  // Null counts as an element here because it legitimately ends a children array.
  if (!address) return true;
  // The head must fit before its kind word is read, and the kind's full record size must fit
  // after.
  if (address < module_begin_ || address >= module_end_ || module_end_ - address < layout::ElementHead::kSize)
    return false;
  const auto type = ElementRecordType(ElementKind(emulator.ReadWord(address + layout::ElementHead::kind)));
  return type && module_end_ - address >= RecordSize(*type);
}

// A `word` of 0 means the array ran out of the module or reached the list bound; otherwise the
// message names the word found.
void RecordMap::RefuseUnended(const ElementInfo& info, uint32_t entry, uint32_t word) const {
  throw HostError(ErrorKind::kBadRecord,
                  "inconsistent records: the array at " + info.role + ".children is not ended: entry " +
                      std::to_string(entry) + (word ? " holds " + Address(word) + ", not an element" : " runs out of the module") +
                      ", where the array's terminating null should be");
}

void RecordMap::RefuseCountWithoutTable(const ElementInfo& info, uint32_t count) {
  throw HostError(ErrorKind::kBadRecord, "inconsistent records: " + info.role + ".calibration_count is " +
                                            std::to_string(int32_t(count)) +
                                            " but its calibration table is null: refused (a needle without a "
                                            "table has a count of 0)");
}

// An address outside the module is ignored and returns 0. Otherwise at least one entry is
// recorded, even when not one area fits before the module's end.
uint32_t RecordMap::AddMouseAreas(const GuestMemory& emulator, uint32_t address) {
  if (address < module_begin_ || address >= module_end_) return 0;
  mouse_areas_ = address;
  const uint32_t entries = uint32_t(std::max<size_t>(MouseAreaList(emulator, address).size(), 1));
  Add(address, RecordType::kMouseArea, entries, "mouse areas");
  return entries;
}

// Reads up to and including the end-of-list entry. Unlike the failure and children lists, a list
// that reaches the module's end or kMaxListEntries is cut short rather than refused.
std::vector<MouseAreaInfo> RecordMap::MouseAreaList(const GuestMemory& emulator, uint32_t address) const {
  using A = layout::MouseArea;
  std::vector<MouseAreaInfo> areas;
  for (uint32_t i = 0; address && i < kMaxListEntries; ++i) {
    const uint32_t a = address + i * A::kSize;
    // The first test keeps `module_end_ - a` from wrapping, so an entry that does not fit stops
    // the list.
    if (a < module_begin_ || a > module_end_ || module_end_ - a < A::kSize) break;
    auto word = [&](uint32_t offset) { return emulator.ReadWord(a + offset); };
    MouseAreaInfo area;
    area.area_type = AreaType(word(A::area_type));
    area.x = int32_t(word(A::box + layout::Box::x));
    area.y = int32_t(word(A::box + layout::Box::y));
    area.width = int32_t(word(A::box + layout::Box::width));
    area.height = int32_t(word(A::box + layout::Box::height));
    area.cursor = int32_t(word(A::cursor));
    area.help_code = word(A::help_code);
    area.area_flags = word(A::area_flags);
    area.event_code = word(A::event_code);
    area.function = word(A::function);
    area.extra = word(A::extra);
    areas.push_back(area);
    if (area.area_type == AreaType::kEndOfList) break;
  }
  return areas;
}

namespace {

// Both coordinates are read as signed words.
PixelPoint ReadPoint(const GuestMemory& e, uint32_t at) {
  return {int32_t(e.ReadWord(at + layout::Point::x)), int32_t(e.ReadWord(at + layout::Point::y))};
}

std::array<int32_t, 3> ReadVariableIds(const GuestMemory& e, uint32_t variables) {
  std::array<int32_t, 3> ids{};
  for (uint32_t i = 0; i < ids.size(); ++i)
    ids[i] = int32_t(e.ReadWord(variables + i * layout::Variable::kSize + layout::Variable::id));
  return ids;
}

// The identity fields are copied from discovery; the head fields are read fresh from memory.
void ReadCommon(const GuestMemory& e, const ElementInfo& info, ElementCommon& s) {
  using H = layout::ElementHead;
  const uint32_t a = info.address;
  s.index = info.index;
  s.parent = info.parent;
  s.role = info.role;
  s.address = a;
  s.bitmap_id = int32_t(e.ReadWord(a + H::bitmap_id));
  s.position = ReadPoint(e, a + H::position);
  s.origin = ReadPoint(e, a + H::origin);
  s.image_flags = e.ReadWord(a + H::image_flags);
}

// The fields of each kind's own, after the head.
void ReadOwn(const GuestMemory&, uint32_t, StaticImageState&) {}

void ReadOwn(const GuestMemory& e, uint32_t a, NeedleState& s) {
  using N = layout::Needle;
  using C = layout::NonlinearityPoint;
  s.variable_id = int32_t(e.ReadWord(a + N::variable + layout::Variable::id));
  s.needle_point = ReadPoint(e, a + N::needle_point);
  s.step_limit = int32_t(e.ReadWord(a + N::step_limit));
  const uint32_t table = e.ReadWord(a + N::calibration);
  // The count is read only when the table pointer is non-zero. ReadElement calls CheckCalibration
  // just before this, so the loop stays within the module.
  const uint32_t count = table ? e.ReadWord(a + N::calibration_count) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = table + i * C::kSize;
    s.calibration.push_back({ReadPoint(e, p + C::point), e.ReadDouble(p + C::value)});
  }
}

void ReadOwn(const GuestMemory& e, uint32_t a, StringState& s) {
  using S = layout::String;
  s.variable_ids = ReadVariableIds(e, a + S::variables);
  s.text_size = ReadPoint(e, a + S::text_size);
  s.text_colour = e.ReadWord(a + S::text_colour);
  s.font_face = e.ReadString(a + S::font_face, S::font_face_bytes);
  s.font_weight = e.ReadWord(a + S::font_weight);
  s.font_charset = e.ReadWord(a + S::font_charset);
  s.text_format = e.ReadWord(a + S::text_format);
  s.char_count = e.ReadWord(a + S::char_count);
}

void ReadOwn(const GuestMemory& e, uint32_t a, SpriteState& s) {
  using S = layout::Sprite;
  s.variable_ids = ReadVariableIds(e, a + S::variables);
  s.factor = e.ReadDouble(a + S::factor);
  // Copied as raw bytes, with no conversion.
  e.Read(a + S::factor_pair, s.factor_pair.data(), S::factor_pair_bytes);
}

// Overload resolution on State picks the matching ReadOwn for the kind's own fields.
template <typename State>
ElementSnapshot Read(const GuestMemory& e, const ElementInfo& info) {
  State s;
  ReadCommon(e, info, s);
  ReadOwn(e, info.address, s);
  return s;
}

}  // namespace

// The module may have changed the table or its count since discovery:
// bounded the same way.
void RecordMap::CheckCalibration(const GuestMemory& e, const ElementInfo& info) const {
  using N = layout::Needle;
  const uint32_t table = e.ReadWord(info.address + N::calibration);
  const uint32_t count = e.ReadWord(info.address + N::calibration_count);
  if (!table && count) RefuseCountWithoutTable(info, count);
  if (!table || !count) return;
  // Computed in 64 bits so that a large table address plus count times entry size cannot wrap to a
  // small value and pass the end check.
  const uint64_t end = uint64_t(table) + uint64_t(count) * layout::NonlinearityPoint::kSize;
  if (count > kMaxListEntries || table < module_begin_ || end > module_end_) {
    throw HostError(ErrorKind::kBadRecord, "inconsistent records: " + info.role + " calibration of " +
                                          Counted(count, "point") + " at " + Address(table) +
                                          " is not a table of the module");
  }
}

// The failure list up to its ending entry, which must come within the
// module and within the list bound; read afresh each time, since the module
// may have moved it since discovery.
std::vector<FailureInfo> RecordMap::FailureList(const GuestMemory& e, const ElementInfo& info) const {
  using F = layout::FailureEntry;
  // Pointer refuses a failures pointer outside the module. The ending entry, whose key is 0, is
  // not included in the result.
  std::vector<FailureInfo> list;
  const uint32_t failures = Pointer(e, info.address + layout::ElementHead::failures, info.role + ".failures");
  for (uint32_t i = 0; failures; ++i) {
    // Computed in 64 bits so that entry + F::kSize cannot wrap past the module_end_ test.
    const uint64_t entry = uint64_t(failures) + uint64_t(i) * F::kSize;
    if (i >= kMaxListEntries || entry + F::kSize > module_end_)
      throw HostError(ErrorKind::kBadRecord, "inconsistent records: failures of " + info.role +
                                                 " run past the module without an ending entry");
    const int32_t key = int32_t(e.ReadWord(uint32_t(entry) + F::key));
    if (!key) break;
    list.push_back({key, int32_t(e.ReadWord(uint32_t(entry) + F::action))});
  }
  return list;
}

ElementSnapshot RecordMap::ReadElement(const GuestMemory& e, const ElementInfo& info) const {
  ElementSnapshot snapshot;
  switch (info.kind) {
    // The calibration is checked before Read, because ReadOwn for a needle reads the table with no
    // bounds of its own.
    case ElementKind::kNeedle: CheckCalibration(e, info); snapshot = Read<NeedleState>(e, info); break;
    case ElementKind::kString: snapshot = Read<StringState>(e, info); break;
    case ElementKind::kSprite: snapshot = Read<SpriteState>(e, info); break;
    case ElementKind::kStaticImage: snapshot = Read<StaticImageState>(e, info); break;
  }
  // Every kind gets its failure list, read and checked again on each call.
  std::visit([&](ElementCommon& common) { common.failures = FailureList(e, info); }, snapshot);
  return snapshot;
}

// Addresses outside the module are ignored, and an address already bound is added only once. The
// first is named "bound variable"; later ones are "bound variable[1]", "bound variable[2]" and so
// on.
void RecordMap::AddBoundVariable(uint32_t address) {
  if (address < module_begin_ || address >= module_end_) return;
  for (uint32_t v : bound_variables_)
    if (v == address) return;
  bound_variables_.push_back(address);
  Add(address, RecordType::kModuleVariable, 1,
      bound_variables_.size() == 1 ? "bound variable"
                                   : "bound variable[" + std::to_string(bound_variables_.size() - 1) + "]");
}

std::optional<NamedAddress> RecordMap::Name(uint32_t address) const {
  // Stepping back from upper_bound gives the record with the greatest start address not above
  // `address`; only that one record is tested.
  auto it = by_address_.upper_bound(address);
  if (it == by_address_.begin()) return std::nullopt;
  --it;
  const Record& r = records_[it->second];
  const uint32_t offset = address - r.address;
  if (offset >= r.size()) return std::nullopt;
  const uint32_t entry = RecordSize(r.type);
  NamedAddress named;
  // Mouse area, failure and calibration records are always indexed, even when they hold one entry;
  // other types are indexed only when they hold more than one.
  const bool list = r.count > 1 || r.type == RecordType::kMouseArea || r.type == RecordType::kFailureEntry ||
                    r.type == RecordType::kNonlinearityPoint;
  named.record = r.name;
  if (r.type == RecordType::kText) {
    // Text is named by byte, for example "gauge name[3]".
    named.field = Index(offset);
  } else {
    // Example: a pointer record "children of top element" at 0x1000 with count 4. Address 0x1008
    // gives offset 8 and 4-byte entries, so the name is "children of top element[2]" and the field
    // is "".
    if (list) named.record += Index(offset / entry);
    named.field = FieldName(r.type, offset % entry);
  }
  return named;
}

}  // namespace gauge
