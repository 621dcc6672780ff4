// apiset_table._native: the library's readCompactTable and readSchema on a Python buffer, their
// results built as plain Python values. The package's __init__.py is the front door (paths,
// streams, the exception and result classes, the manual), which hands its classes over once
// through bind(); this file only converts, and never imports the package.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apiset/comparison.h"
#include "apiset/resolver.h"
#include "apiset/schema.h"

namespace py = pybind11;

namespace {

// A new reference as an object; a null one (the C API's failure) raises the pending error.
py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// A schema text as a str. Texts of code units below 0x100, nearly all of them, are copied
// straight into a one-byte string, four units to a 64-bit word; others go through the UTF-16LE
// codec with "surrogatepass", so that a pair becomes one code point and an unpaired surrogate
// stays the code point it is.
PyObject* newStr(const apiset::Text& text) {
  const std::uint8_t* bytes = text.data;
  const std::size_t units = text.units;
  // The word at a time needs a little-endian host; others go unit by unit.
  const std::size_t words = kLittleEndian ? units / 4 : 0;
  std::uint64_t all = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 8 * w, 8);
    all |= word;
  }
  for (std::size_t k = 4 * words; k < units; ++k) {
    all |= std::uint64_t{bytes[2 * k]} | std::uint64_t{bytes[2 * k + 1]} << 8;
  }
  // Little-endian words: each unit's high byte, then each low byte's bit 7, at these places.
  constexpr std::uint64_t kHighBytes = 0xFF00FF00FF00FF00;
  constexpr std::uint64_t kBit7 = 0x0080008000800080;
  if ((all & kHighBytes) == 0) {
    // CPython wants the narrowest kind: ASCII unless some unit has bit 7 set.
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(units), all & kBit7 ? 0xFF : 0x7F);
    if (str == nullptr) return nullptr;
    Py_UCS1* out = PyUnicode_1BYTE_DATA(str);
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t word;
      std::memcpy(&word, bytes + 8 * w, 8);
      const auto four =
          static_cast<std::uint32_t>((word & 0xFF) | (word >> 8 & 0xFF00) |
                                     (word >> 16 & 0xFF0000) | (word >> 24 & 0xFF000000));
      std::memcpy(out + 4 * w, &four, 4);
    }
    for (std::size_t k = 4 * words; k < units; ++k) out[k] = bytes[2 * k];
    return str;
  }
  int byteOrder = -1;  // little-endian
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data),
                               2 * static_cast<Py_ssize_t>(text.units), "surrogatepass",
                               &byteOrder);
}

// The strs of texts that recur, hosts and importers above all: a text at the same place of the
// same length is the same str. The bytes stay put for the call (HeldBytes), so a place names its
// text for as long as the cache lives. Direct-mapped, so a miss costs no more than the str.
class StrCache {
 public:
  StrCache() = default;
  StrCache(const StrCache&) = delete;
  StrCache& operator=(const StrCache&) = delete;
  ~StrCache() {
    for (Slot& slot : slots_) Py_XDECREF(slot.str);
  }

  // A new reference to the str of text, or null with a Python error set.
  PyObject* get(const apiset::Text& text) {
    Slot& slot = slots_[(reinterpret_cast<std::uintptr_t>(text.data) >> 1) % kSlots];
    if (slot.str == nullptr || slot.data != text.data || slot.units != text.units) {
      PyObject* str = newStr(text);
      if (str == nullptr) return nullptr;
      Py_XDECREF(slot.str);
      slot = {text.data, text.units, str};
    }
    Py_INCREF(slot.str);
    return slot.str;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    const std::uint8_t* data = nullptr;
    std::uint32_t units = 0;
    PyObject* str = nullptr;
  };
  Slot slots_[kSlots];
};

// (first, second) as a tuple, from two new references, which it takes; null when either is null
// or the tuple cannot be made, with a Python error set.
PyObject* newPair(PyObject* first, PyObject* second) {
  PyObject* pair = first != nullptr && second != nullptr ? PyTuple_New(2) : nullptr;
  if (pair == nullptr) {
    Py_XDECREF(first);
    Py_XDECREF(second);
    return nullptr;
  }
  PyTuple_SET_ITEM(pair, 0, first);
  PyTuple_SET_ITEM(pair, 1, second);
  return pair;
}

// The bytes of a buffer, exported for as long as this lives: while exported, a bytearray cannot
// be resized, so the bytes stay where they are. A buffer that is not contiguous is copied.
class HeldBytes {
 public:
  explicit HeldBytes(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_FULL_RO) != 0) {
      throw py::error_already_set();
    }
    if (PyBuffer_IsContiguous(&view_, 'C')) {
      data_ = static_cast<const std::uint8_t*>(view_.buf);
      // Only bytes are immutable; the contents of any other buffer can be written by Python code
      // of another thread, so it is decoded with the interpreter lock held.
      PyObject* exporter = object.ptr();
      if (PyMemoryView_Check(exporter)) exporter = PyMemoryView_GET_BASE(exporter);
      immutable_ = exporter != nullptr && PyBytes_Check(exporter);
    } else {
      copy_.resize(static_cast<std::size_t>(view_.len));
      if (PyBuffer_ToContiguous(copy_.data(), &view_, view_.len, 'C') != 0) {
        PyBuffer_Release(&view_);
        throw py::error_already_set();
      }
      data_ = copy_.data();
      immutable_ = true;
    }
  }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  ~HeldBytes() { PyBuffer_Release(&view_); }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }
  // Whether nothing can change the bytes while the interpreter lock is released.
  bool immutable() const { return immutable_; }

 private:
  Py_buffer view_{};
  const std::uint8_t* data_ = nullptr;
  std::vector<std::uint8_t> copy_;
  bool immutable_ = false;
};

// Runs decode on the held bytes, without the interpreter lock when nothing can change them.
template <typename Decode>
auto decodeHeld(const HeldBytes& bytes, Decode decode) {
  std::optional<py::gil_scoped_release> unlocked;
  if (bytes.immutable()) unlocked.emplace();
  return decode(bytes.data(), bytes.size());
}

// Keeps the cyclic garbage collector off while a result is built: its tuples and lists of strs
// hold no cycles, and a collection every few hundred of the million objects of a large result
// would only walk them again and again. The next allocation after it collects as it would have.
class CollectorPaused {
 public:
  CollectorPaused() : wasEnabled_(PyGC_Disable()) {}
  CollectorPaused(const CollectorPaused&) = delete;
  CollectorPaused& operator=(const CollectorPaused&) = delete;
  ~CollectorPaused() {
    if (wasEnabled_) PyGC_Enable();
  }

 private:
  int wasEnabled_;
};

// The classes that the package defines and hands over once, when it is imported (bind): the
// exception and the two result types, tuple subclasses with named fields. Held for as long as the
// interpreter runs.
PyObject* schemaErrorClass = nullptr;
PyTypeObject* schemaType = nullptr;
PyTypeObject* entryType = nullptr;

// A Python error, so that the C API's calls (Resolver) pass it on as pybind11's do.
void requireBound() {
  if (schemaErrorClass == nullptr) {
    PyErr_SetString(PyExc_RuntimeError,
                    "apiset_table._native: import apiset_table, which binds its classes");
    throw py::error_already_set();
  }
}

// Checks a result type as the package hands it over: a tuple subclass of that many named fields,
// which the results fill in place.
void checkResultType(py::handle type, std::size_t fields, const char* what) {
  if (!PyType_Check(type.ptr()) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type.ptr()), &PyTuple_Type) ||
      !py::hasattr(type, "_fields") || py::len(type.attr("_fields")) != fields) {
    throw py::type_error(std::string(what) + " must be a named tuple type of " +
                         std::to_string(fields) + " fields");
  }
}

void bind(py::handle error, py::handle schema, py::handle entry) {
  if (!PyType_Check(error.ptr()) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(error.ptr()),
                        reinterpret_cast<PyTypeObject*>(PyExc_ValueError))) {
    throw py::type_error("schema_error must be a subclass of ValueError");
  }
  checkResultType(schema, 3, "schema");
  checkResultType(entry, 4, "entry");
  Py_XDECREF(schemaErrorClass);
  Py_XDECREF(schemaType);
  Py_XDECREF(entryType);
  schemaErrorClass = error.inc_ref().ptr();
  schemaType = reinterpret_cast<PyTypeObject*>(schema.inc_ref().ptr());
  entryType = reinterpret_cast<PyTypeObject*>(entry.inc_ref().ptr());
}

// A result of size fields, all of them unset: the caller sets each with PyTuple_SET_ITEM.
py::object newRecord(PyTypeObject* type, Py_ssize_t size) {
  return steal(type->tp_alloc(type, size));
}

// Raises the package's SchemaError(reason, offset).
[[noreturn]] void raiseFailure(const apiset::Status& status) {
  PyErr_SetObject(schemaErrorClass,
                  py::make_tuple(apiset::reasonName(status.reason), status.offset).ptr());
  throw py::error_already_set();
}

py::object readTable(py::handle data) {
  requireBound();
  const HeldBytes bytes(data);
  const auto table = decodeHeld(bytes, apiset::readCompactTable);
  if (!table) raiseFailure(table.status());
  const CollectorPaused paused;
  py::object list = steal(PyList_New(static_cast<Py_ssize_t>(table->size())));
  StrCache hosts;
  Py_ssize_t i = 0;
  for (const apiset::Redirection& line : *table) {
    PyObject* pair = steal(newPair(newStr(line.name), hosts.get(line.host))).release().ptr();
    PyList_SET_ITEM(list.ptr(), i++, pair);
  }
  return list;
}

// The bytes that results point into, kept as a bytes object for as long as a result lives: a
// bytes object as it is, any other buffer copied into one, since its contents could change.
py::bytes keptBytes(py::handle data) {
  if (PyBytes_Check(data.ptr())) return py::reinterpret_borrow<py::bytes>(data);
  const HeldBytes held(data);
  return py::bytes(reinterpret_cast<const char*>(held.data()), held.size());
}

// What the values of one read_schema result view: the library's values and the bytes their texts
// lie in. Shared by every Values of the result, through a capsule.
struct ValueStore {
  std::shared_ptr<const std::vector<apiset::Value>> values;
  PyObject* bytes;  // a strong reference
};

void freeStore(PyObject* capsule) {
  auto* store = static_cast<ValueStore*>(PyCapsule_GetPointer(capsule, "apiset_table.values"));
  Py_XDECREF(store->bytes);
  delete store;
}

// apiset_table.Values: an entry's value entries, a read-only sequence of (importer, host) pairs
// made when they are asked for. Entries whose value arrays overlap share the library's values,
// so a schema costs memory in proportion to its module, however many entries view a value. It
// compares equal to a tuple of the same pairs, and hashes as that tuple does.
struct ValuesObject {
  PyObject_HEAD PyObject* store;  // the capsule of a ValueStore
  const apiset::Value* first;
  Py_ssize_t count;
};

PyTypeObject* valuesType = nullptr;

PyObject* newValues(PyObject* store, const apiset::Values& values) {
  auto* self = PyObject_New(ValuesObject, valuesType);
  if (self == nullptr) return nullptr;
  Py_INCREF(store);
  self->store = store;
  self->first = values.begin();
  self->count = static_cast<Py_ssize_t>(values.size());
  return reinterpret_cast<PyObject*>(self);
}

void valuesDealloc(PyObject* object) {
  auto* self = reinterpret_cast<ValuesObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  Py_XDECREF(self->store);
  PyObject_Free(object);
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

Py_ssize_t valuesLength(PyObject* object) { return reinterpret_cast<ValuesObject*>(object)->count; }

PyObject* valuesItem(PyObject* object, Py_ssize_t k) {
  auto* self = reinterpret_cast<ValuesObject*>(object);
  if (k < 0 || k >= self->count) {
    PyErr_SetString(PyExc_IndexError, "Values index out of range");
    return nullptr;
  }
  const apiset::Value& value = self->first[k];
  return newPair(newStr(value.importer), newStr(value.host));
}

// The pairs as a tuple: what slices, comparisons, hashes and repr are made of.
PyObject* valuesTuple(PyObject* object) {
  auto* self = reinterpret_cast<ValuesObject*>(object);
  PyObject* tuple = PyTuple_New(self->count);
  for (Py_ssize_t k = 0; tuple != nullptr && k < self->count; ++k) {
    PyObject* pair = valuesItem(object, k);
    if (pair == nullptr) {
      Py_CLEAR(tuple);
      break;
    }
    PyTuple_SET_ITEM(tuple, k, pair);
  }
  return tuple;
}

PyObject* valuesSubscript(PyObject* object, PyObject* key) {
  if (PySlice_Check(key)) {
    const py::object tuple = steal(valuesTuple(object));
    return PyObject_GetItem(tuple.ptr(), key);
  }
  const Py_ssize_t k = PyNumber_AsSsize_t(key, PyExc_IndexError);
  if (k == -1 && PyErr_Occurred()) return nullptr;
  return valuesItem(object, k < 0 ? k + valuesLength(object) : k);
}

PyObject* valuesCompare(PyObject* object, PyObject* other, int op) {
  const bool comparable = PyTuple_Check(other) || Py_TYPE(other) == valuesType;
  if (!comparable || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  const py::object mine = steal(valuesTuple(object));
  const py::object theirs = Py_TYPE(other) == valuesType
                                ? steal(valuesTuple(other))
                                : py::reinterpret_borrow<py::object>(other);
  return PyObject_RichCompare(mine.ptr(), theirs.ptr(), op);
}

Py_hash_t valuesHash(PyObject* object) {
  PyObject* tuple = valuesTuple(object);
  if (tuple == nullptr) return -1;
  const Py_hash_t hash = PyObject_Hash(tuple);
  Py_DECREF(tuple);
  return hash;
}

PyObject* valuesRepr(PyObject* object) {
  PyObject* tuple = valuesTuple(object);
  if (tuple == nullptr) return nullptr;
  PyObject* repr = PyObject_Repr(tuple);
  Py_DECREF(tuple);
  return repr;
}

PyObject* valuesIter(PyObject* object) { return PySeqIter_New(object); }

// index and count, as a tuple of the pairs gives them.
template <const char* name>
PyObject* valuesByTuple(PyObject* object, PyObject* const* args, Py_ssize_t count) {
  const py::object tuple = steal(valuesTuple(object));
  const py::object method = steal(PyObject_GetAttrString(tuple.ptr(), name));
  return PyObject_Vectorcall(method.ptr(), args, static_cast<std::size_t>(count), nullptr);
}
constexpr char kIndex[] = "index";
constexpr char kCount[] = "count";
// A copy or a pickle is the tuple of the pairs, which a Values equals: the view's store of the
// module's bytes stays with the schema it came from.
PyObject* valuesReduce(PyObject* object, PyObject*) {
  PyObject* tuple = valuesTuple(object);
  if (tuple == nullptr) return nullptr;
  return Py_BuildValue("(O(N))", reinterpret_cast<PyObject*>(&PyTuple_Type), tuple);
}

PyMethodDef valuesMethods[] = {
    {"__reduce__", valuesReduce, METH_NOARGS, "the tuple of the pairs, for copy and pickle"},
    {"index", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(valuesByTuple<kIndex>)),
     METH_FASTCALL, "index(pair[, start[, stop]]): the first place of pair."},
    {"count", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(valuesByTuple<kCount>)),
     METH_FASTCALL, "count(pair): how many times pair occurs."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot valuesSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(valuesDealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(valuesRepr)},
    {Py_tp_hash, reinterpret_cast<void*>(valuesHash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(valuesCompare)},
    {Py_tp_iter, reinterpret_cast<void*>(valuesIter)},
    {Py_tp_methods, valuesMethods},
    {Py_sq_length, reinterpret_cast<void*>(valuesLength)},
    {Py_sq_item, reinterpret_cast<void*>(valuesItem)},
    {Py_mp_length, reinterpret_cast<void*>(valuesLength)},
    {Py_mp_subscript, reinterpret_cast<void*>(valuesSubscript)},
    {Py_tp_doc,
     const_cast<char*>("An entry's value entries: a read-only sequence of (importer, host) "
                       "pairs, equal to the tuple of them.")},
    {0, nullptr}};
PyType_Spec valuesSpec = {"apiset_table.Values", sizeof(ValuesObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, valuesSlots};

py::object newEntry(const apiset::Entry& entry, PyObject* store) {
  py::object values = steal(newValues(store, entry.values));
  py::object result = newRecord(entryType, 4);
  PyTuple_SET_ITEM(result.ptr(), 0, steal(newStr(entry.name)).release().ptr());
  PyTuple_SET_ITEM(result.ptr(), 1, steal(PyLong_FromUnsignedLong(entry.flags)).release().ptr());
  PyTuple_SET_ITEM(result.ptr(), 2, py::bool_(entry.alias).release().ptr());
  PyTuple_SET_ITEM(result.ptr(), 3, values.release().ptr());
  return result;
}

py::object readSchema(py::handle data) {
  requireBound();
  // The values are made when asked for, from bytes that must stay as they are until then.
  const py::bytes bytes = keptBytes(data);
  const auto* first = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes.ptr()));
  const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()));
  const auto schema = [&] {
    const py::gil_scoped_release unlocked;
    return apiset::readSchema(first, size);
  }();
  if (!schema) raiseFailure(schema.status());
  const CollectorPaused paused;
  auto* kept = new ValueStore{schema->values, bytes.inc_ref().ptr()};
  PyObject* capsule = PyCapsule_New(kept, "apiset_table.values", freeStore);
  if (capsule == nullptr) {
    Py_DECREF(kept->bytes);
    delete kept;
    throw py::error_already_set();
  }
  const py::object store = steal(capsule);
  py::object entries = steal(PyList_New(static_cast<Py_ssize_t>(schema->entries.size())));
  Py_ssize_t i = 0;
  for (const apiset::Entry& entry : schema->entries) {
    PyList_SET_ITEM(entries.ptr(), i++, newEntry(entry, store.ptr()).release().ptr());
  }
  const char* layout = schema->layout == apiset::Layout::kWindows10 ? "windows10" : "windows7";
  py::object result = newRecord(schemaType, 3);
  PyTuple_SET_ITEM(result.ptr(), 0, steal(PyUnicode_FromString(layout)).release().ptr());
  PyTuple_SET_ITEM(result.ptr(), 1,
                   steal(PyLong_FromUnsignedLong(schema->version)).release().ptr());
  PyTuple_SET_ITEM(result.ptr(), 2, entries.release().ptr());
  return result;
}

// What diff compares: a module's table with each line's importer-specific hosts, and the bytes
// that its strings lie in, kept for as long as the table is.
struct ComparedTable {
  py::bytes bytes;
  apiset::Table table;
};

ComparedTable readComparedTable(py::handle data) {
  requireBound();
  ComparedTable read{keptBytes(data), {}};
  const auto* first = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(read.bytes.ptr()));
  const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(read.bytes.ptr()));
  auto table = [&] {
    const py::gil_scoped_release unlocked;
    return apiset::readTableWithImporters(first, size);
  }();
  if (!table) raiseFailure(table.status());
  read.table = std::move(*table);
  return read;
}

py::str strOf(const apiset::Text& text) { return steal(newStr(text)); }

// One side of a line: {"host": ..., "importers": [[importer, host], ...]}.
py::dict hostsOf(const apiset::Table& table, std::uint32_t line) {
  const apiset::Table::Importers importers = table.importers(line);
  py::list pairs(importers.size());
  for (std::size_t k = 0; k < importers.size(); ++k) {
    const apiset::Value value = importers[k];
    py::list pair(2);
    pair[0] = strOf(value.importer);
    pair[1] = strOf(value.host);
    pairs[k] = std::move(pair);
  }
  py::dict side;
  side["host"] = strOf(table[line].host);
  side["importers"] = std::move(pairs);
  return side;
}

// The library's comparison as plain values that json.dumps takes.
py::dict compareTables(const ComparedTable& before, const ComparedTable& after) {
  py::list added;
  py::list removed;
  py::list rehosted;
  for (const apiset::Difference& d : apiset::compareTables(before.table, after.table)) {
    switch (d.change) {
      case apiset::Change::kAdded: {
        py::dict item;
        item["name"] = strOf(after.table[d.after].name);
        for (auto field : hostsOf(after.table, d.after)) item[field.first] = field.second;
        added.append(std::move(item));
        break;
      }
      case apiset::Change::kRemoved: {
        py::dict item;
        item["name"] = strOf(before.table[d.before].name);
        for (auto field : hostsOf(before.table, d.before)) item[field.first] = field.second;
        removed.append(std::move(item));
        break;
      }
      case apiset::Change::kRehosted: {
        py::dict item;
        item["name"] = strOf(after.table[d.after].name);
        item["old"] = hostsOf(before.table, d.before);
        item["new"] = hostsOf(after.table, d.after);
        rehosted.append(std::move(item));
        break;
      }
    }
  }
  py::dict counts;
  counts["added"] = py::len(added);
  counts["removed"] = py::len(removed);
  counts["rehosted"] = py::len(rehosted);
  py::dict result;
  result["added"] = std::move(added);
  result["removed"] = std::move(removed);
  result["rehosted"] = std::move(rehosted);
  result["counts"] = std::move(counts);
  return result;
}

std::uint16_t loadPair(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A name as the UTF-16 code units of the schema, a lone surrogate the unit it is, in a buffer of
// the caller's that fits the usual name; longer ones, and those beyond U+FFFF, in text.
std::u16string_view units(PyObject* name, const char* what, char16_t (&buffer)[128],
                          std::u16string& text) {
  if (!PyUnicode_Check(name)) {
    PyErr_Format(PyExc_TypeError, "%s must be str, not %.100s", what, Py_TYPE(name)->tp_name);
    return {nullptr, 0};
  }
  const Py_ssize_t length = PyUnicode_GET_LENGTH(name);
  const int kind = PyUnicode_KIND(name);
  const void* data = PyUnicode_DATA(name);
  if (kind != PyUnicode_4BYTE_KIND) {
    char16_t* out =
        length <= 128 ? buffer : (text.resize(static_cast<std::size_t>(length)), text.data());
    for (Py_ssize_t k = 0; k < length; ++k) {
      out[k] = static_cast<char16_t>(PyUnicode_READ(kind, data, k));
    }
    return {out, static_cast<std::size_t>(length)};
  }
  PyObject* encoded = PyUnicode_AsEncodedString(name, "utf-16-le", "surrogatepass");
  if (encoded == nullptr) return {nullptr, 0};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(encoded));
  text.resize(static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)) / 2);
  for (std::size_t k = 0; k < text.size(); ++k)
    text[k] = static_cast<char16_t>(loadPair(bytes + 2 * k));
  Py_DECREF(encoded);
  return text;
}

// apiset_table._native.Resolver: the library's Resolver over bytes that it keeps, a bytes object
// as it is and any other buffer copied into one, as its contents could change meanwhile. A type of
// the C API, as its methods are called once per import.
struct ResolverObject {
  PyObject_HEAD apiset::Resolver* resolver;
  PyObject* bytes;
};

PyObject* resolverNew(PyTypeObject* type, PyObject* args, PyObject* keywords) {
  static const char* names[] = {"data", nullptr};
  PyObject* data = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "O:Resolver", const_cast<char**>(names),
                                   &data)) {
    return nullptr;
  }
  try {
    requireBound();
    py::bytes bytes = keptBytes(data);
    const auto* first = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes.ptr()));
    const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()));
    apiset::Expected<apiset::Resolver> made = [&] {
      const py::gil_scoped_release unlocked;
      return apiset::Resolver::make(first, size);
    }();
    if (!made) raiseFailure(made.status());
    auto* self = reinterpret_cast<ResolverObject*>(type->tp_alloc(type, 0));
    if (self == nullptr) return nullptr;
    self->resolver = new apiset::Resolver(std::move(*made));
    self->bytes = bytes.release().ptr();
    return reinterpret_cast<PyObject*>(self);
  } catch (py::error_already_set& error) {
    error.restore();
    return nullptr;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

void resolverDealloc(PyObject* object) {
  auto* self = reinterpret_cast<ResolverObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  delete self->resolver;
  Py_XDECREF(self->bytes);
  type->tp_free(object);
  Py_DECREF(type);
}

// resolve and why take (name, importer=None), by place or by keyword.
bool resolution(PyObject* object, PyObject* const* args, Py_ssize_t count, PyObject* keywords,
                apiset::Resolution& result) {
  PyObject* given[2] = {nullptr, Py_None};
  const Py_ssize_t places = PyVectorcall_NARGS(count);
  if (places > 2) {
    PyErr_SetString(PyExc_TypeError, "takes name and an optional importer");
    return false;
  }
  for (Py_ssize_t k = 0; k < places; ++k) given[k] = args[k];
  const Py_ssize_t named = keywords == nullptr ? 0 : PyTuple_GET_SIZE(keywords);
  for (Py_ssize_t k = 0; k < named; ++k) {
    PyObject* key = PyTuple_GET_ITEM(keywords, k);
    const int slot = PyUnicode_CompareWithASCIIString(key, "name") == 0       ? 0
                     : PyUnicode_CompareWithASCIIString(key, "importer") == 0 ? 1
                                                                              : -1;
    if (slot < 0 || (slot < places)) {
      PyErr_Format(PyExc_TypeError, "unexpected or repeated argument %R", key);
      return false;
    }
    given[slot] = args[places + k];
  }
  if (given[0] == nullptr) {
    PyErr_SetString(PyExc_TypeError, "missing the argument name");
    return false;
  }
  char16_t nameBuffer[128];
  char16_t importerBuffer[128];
  std::u16string nameText;
  std::u16string importerText;
  const std::u16string_view name = units(given[0], "name", nameBuffer, nameText);
  if (name.data() == nullptr && PyErr_Occurred()) return false;
  std::u16string_view importer;
  if (given[1] != Py_None) {
    importer = units(given[1], "importer", importerBuffer, importerText);
    if (importer.data() == nullptr && PyErr_Occurred()) return false;
  }
  result = reinterpret_cast<ResolverObject*>(object)->resolver->resolve(name, importer);
  return true;
}

PyObject* resolverResolve(PyObject* object, PyObject* const* args, Py_ssize_t count,
                          PyObject* keywords) {
  apiset::Resolution r;
  if (!resolution(object, args, count, keywords, r)) return nullptr;
  if (!r) Py_RETURN_NONE;
  return newStr(r.host);
}

PyObject* resolverWhy(PyObject* object, PyObject* const* args, Py_ssize_t count,
                      PyObject* keywords) {
  apiset::Resolution r;
  if (!resolution(object, args, count, keywords, r)) return nullptr;
  if (r) Py_RETURN_NONE;
  return PyUnicode_FromString(apiset::unresolvedName(r.why));
}

PyMethodDef resolverMethods[] = {
    {"resolve", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolverResolve)),
     METH_FASTCALL | METH_KEYWORDS,
     "resolve(name, importer=None) -> str or None: the host that serves the import."},
    {"why", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolverWhy)),
     METH_FASTCALL | METH_KEYWORDS,
     "why(name, importer=None) -> str or None: why the import does not resolve."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot resolverSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(resolverNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(resolverDealloc)},
    {Py_tp_methods, resolverMethods},
    {Py_tp_doc, const_cast<char*>("Resolver(data): the loader's answer for imports, by the "
                                  "schema module in a buffer.")},
    {0, nullptr}};
PyType_Spec resolverSpec = {"apiset_table._native.Resolver", sizeof(ResolverObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, resolverSlots};

}  // namespace

PYBIND11_MODULE(_native, m) {
  m.doc() = "The native half of apiset_table; use the functions of apiset_table itself.";
  m.attr("__version__") = APISET_VERSION;
  m.def("bind", &bind, py::arg("schema_error"), py::arg("schema"), py::arg("entry"),
        "bind(schema_error, schema, entry): the package's classes, handed over once at import: "
        "the exception that a failure raises and the result types of read_schema.");
  py::object values = steal(PyType_FromSpec(&valuesSpec));
  valuesType = reinterpret_cast<PyTypeObject*>(values.ptr());
  m.attr("Values") = values;
  m.def("read_table", &readTable, py::arg("data"),
        "read_table(data) -> list of (name, host): the redirection table of a buffer.");
  m.def("read_schema", &readSchema, py::arg("data"),
        "read_schema(data) -> Schema: the whole namespace of a buffer.");
  m.attr("Resolver") = steal(PyType_FromSpec(&resolverSpec));
  py::class_<ComparedTable>(m, "ComparedTable",
                            "A module's table with its importer-specific hosts, for compare.");
  m.def("read_compared_table", &readComparedTable, py::arg("data"),
        "read_compared_table(data) -> ComparedTable: a buffer's table, to compare.");
  m.def("compare", &compareTables, py::arg("before"), py::arg("after"),
        "compare(before, after) -> dict: the API sets added, removed and re-hosted.");
}
