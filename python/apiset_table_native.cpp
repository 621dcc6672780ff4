// apiset_table._native: the library's readCompactTable, readSchema, Resolver, compareTables and
// moduleKind on a Python buffer, their results built as plain Python values. Written to the C API
// alone. Every function that Python calls runs its body in guarded(), which turns what C++ throws
// into a Python error (std::bad_alloc into MemoryError), so no C++ exception reaches the
// interpreter. The module owns its types, Values, Resolver and ComparedTable, and holds the
// package's result classes and SchemaError (apiset_table._records, which imports nothing of the
// package) in its state from its import on; the package's __init__.py is the front door (paths,
// streams, the manual).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "apiset/comparison.h"
#include "apiset/module_kind.h"
#include "apiset/resolver.h"
#include "apiset/schema.h"
#include "imports_binding.h"

namespace {

// Runs body, which returns failed with a Python error set when it fails; what C++ throws out of
// it becomes that error instead.
template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "apiset_table._native: an unknown C++ exception");
  }
  return failed;
}

// One reference owned, released when it goes out of scope unless handed on with release().
class Ref {
 public:
  explicit Ref(PyObject* object = nullptr) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  PyObject* object_;
};

// What the module holds: its own types, and the package's classes that its results are made of.
struct ModuleState {
  PyObject* schemaError;
  PyTypeObject* schemaType;
  PyTypeObject* entryType;
  PyTypeObject* valuesType;
  PyTypeObject* resolverType;
  PyTypeObject* comparedTableType;
};

PyModuleDef moduleDef;

ModuleState& stateOf(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// The state of the module whose type type is or derives from (a Python subclass of Resolver);
// null, with an error set, for a type of no such module.
ModuleState* stateOfType(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000
  PyObject* module = PyType_GetModuleByDef(type, &moduleDef);
  return module == nullptr ? nullptr : &stateOf(module);
#else
  PyObject* mro = type->tp_mro;
  for (Py_ssize_t k = 0; mro != nullptr && k < PyTuple_GET_SIZE(mro); ++k) {
    auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, k));
    if (!PyType_HasFeature(base, Py_TPFLAGS_HEAPTYPE)) continue;
    PyObject* module = reinterpret_cast<PyHeapTypeObject*>(base)->ht_module;
    if (module != nullptr && PyModule_GetDef(module) == &moduleDef) return &stateOf(module);
  }
  PyErr_Format(PyExc_TypeError, "%.100s is no type of apiset_table._native", type->tp_name);
  return nullptr;
#endif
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

// The strs of texts that recur, hosts above all, each made once per distinct text: a module
// names few hosts (Wine's 504 API sets 78), often each at a place of its own, so a host is mostly
// a new reference to a str already made. At most kSlots strs are kept, direct-mapped by the text
// (its length and its first and last four units), so the memory is bounded whatever the module
// holds; a text whose slot another holds is made again and takes the slot. The bytes stay put
// while it lives (HeldBytes for a call, the Resolver's own), so a slot's place names its text.
template <std::size_t kSlots>
class TextStrs {
 public:
  TextStrs() = default;
  TextStrs(const TextStrs&) = delete;
  TextStrs& operator=(const TextStrs&) = delete;
  ~TextStrs() {
    for (Slot& slot : slots_) Py_XDECREF(slot.str);
  }

  // A new reference to the str of text, or null with a Python error set.
  PyObject* get(const apiset::Text& text) {
    Slot& slot = slots_[slotOf(text)];
    if (slot.str != nullptr && slot.units == text.units &&
        (slot.data == text.data || text.units == 0 ||
         std::memcmp(slot.data, text.data, 2 * std::size_t{text.units}) == 0)) {
      return Py_NewRef(slot.str);
    }
    PyObject* str = newStr(text);
    if (str == nullptr) return nullptr;
    Py_XDECREF(slot.str);
    slot = {text.data, text.units, Py_NewRef(str)};
    return str;
  }

 private:
  struct Slot {
    const std::uint8_t* data = nullptr;
    std::uint32_t units = 0;
    PyObject* str = nullptr;
  };

  // An empty text, which is one slot whatever its place, is compared by its length alone.
  static std::size_t slotOf(const apiset::Text& text) {
    if (text.units == 0) return 0;
    const std::size_t size = 2 * std::size_t{text.units};
    const std::size_t end = size < 8 ? size : 8;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::memcpy(&first, text.data, end);
    std::memcpy(&last, text.data + size - end, end);
    const std::uint64_t mixed =
        (first * 0x9E3779B97F4A7C15 ^ last * 0xC2B2AE3D27D4EB4F ^ text.units) * 0x165667B19E3779F9;
    return static_cast<std::size_t>(mixed >> 56) % kSlots;
  }

  Slot slots_[kSlots];
};

// The strs of a call's hosts by their place: a text at the same place of the same length is the
// same str, found without reading it, and one at another place is looked up by its text. The
// bytes stay put for the call (HeldBytes), so a place names its text for as long as the cache
// lives. Direct-mapped, so a miss costs no more than the lookup by text.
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
      PyObject* str = byText_.get(text);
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
  // Fewer than by place: only the texts of places that miss come here.
  TextStrs<64> byText_;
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
  HeldBytes() = default;
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  ~HeldBytes() { PyBuffer_Release(&view_); }  // nothing when nothing was exported

  // Exports object's buffer; false, with a Python error set, when it has none.
  bool hold(PyObject* object) {
    if (PyObject_GetBuffer(object, &view_, PyBUF_FULL_RO) != 0) return false;
    if (PyBuffer_IsContiguous(&view_, 'C')) {
      data_ = static_cast<const std::uint8_t*>(view_.buf);
      // Only bytes are immutable; the contents of any other buffer can be written by Python code
      // of another thread, so it is decoded with the interpreter lock held.
      PyObject* exporter = object;
      if (PyMemoryView_Check(exporter)) exporter = PyMemoryView_GET_BASE(exporter);
      immutable_ = exporter != nullptr && PyBytes_Check(exporter);
      return true;
    }
    copy_.resize(static_cast<std::size_t>(view_.len));
    if (PyBuffer_ToContiguous(copy_.data(), &view_, view_.len, 'C') != 0) return false;
    data_ = copy_.data();
    immutable_ = true;
    return true;
  }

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

// The interpreter lock released for as long as this lives; taken again on the way out, also
// when what it guards throws, so that guarded() sets its error with the lock held.
class Unlocked {
 public:
  Unlocked() : thread_(PyEval_SaveThread()) {}
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;
  ~Unlocked() { PyEval_RestoreThread(thread_); }

 private:
  PyThreadState* thread_;
};

// Runs decode on the held bytes, without the interpreter lock when nothing can change them.
template <typename Decode>
auto decodeHeld(const HeldBytes& bytes, Decode decode) {
  std::optional<Unlocked> unlocked;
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

// A result of size fields, all of them unset: the caller sets each with PyTuple_SET_ITEM.
PyObject* newRecord(PyTypeObject* type, Py_ssize_t size) { return type->tp_alloc(type, size); }

// Sets SchemaError(reason, offset, what) for the failure of the size bytes at data, what being
// what the bytes plainly are instead (moduleKindText) or None; returns null.
PyObject* raiseFailure(const ModuleState& state, const apiset::Status& status,
                       const std::uint8_t* data, std::size_t size) {
  const std::string what = apiset::moduleKindText(apiset::moduleKind(data, size));
  Ref reason(PyUnicode_FromString(apiset::reasonName(status.reason)));
  Ref offset(PyLong_FromUnsignedLongLong(status.offset));
  Ref words(what.empty()
                ? Py_NewRef(Py_None)
                : PyUnicode_FromStringAndSize(what.data(), static_cast<Py_ssize_t>(what.size())));
  if (!reason || !offset || !words) return nullptr;
  Ref error(PyObject_CallFunctionObjArgs(state.schemaError, reason.get(), offset.get(), words.get(),
                                         nullptr));
  if (error) PyErr_SetObject(state.schemaError, error.get());
  return nullptr;
}

// Takes the one argument data, by place or by keyword.
PyObject* dataArgument(PyObject* args, PyObject* keywords, const char* format) {
  static const char* names[] = {"data", nullptr};
  PyObject* data = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, format, const_cast<char**>(names), &data)) {
    return nullptr;
  }
  return data;
}

// How many lines ahead read_table fetches a name's bytes, in a module of at least kFetchedFrom.
constexpr std::size_t kNamesAhead = 16;
constexpr std::size_t kFetchedFrom = std::size_t{1} << 20;

// Asks for the cache lines of text, the first and the last, before they are read.
void prefetchText(const apiset::Text& text) {
#if defined(__GNUC__)
  __builtin_prefetch(text.data);
  if (text.units > 0) __builtin_prefetch(text.data + 2 * std::size_t{text.units} - 1);
#else
  (void)text;
#endif
}

PyObject* readTable(PyObject* module, PyObject* args, PyObject* keywords) {
  PyObject* data = dataArgument(args, keywords, "O:read_table");
  if (data == nullptr) return nullptr;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    HeldBytes bytes;
    if (!bytes.hold(data)) return nullptr;
    const auto table = decodeHeld(bytes, [](const std::uint8_t* first, std::size_t size) {
      return apiset::readCompactTable(first, size);
    });
    if (!table) return raiseFailure(stateOf(module), table.status(), bytes.data(), bytes.size());
    const CollectorPaused paused;
    Ref list(PyList_New(static_cast<Py_ssize_t>(table->size())));
    if (!list) return nullptr;
    StrCache hosts;
    const std::size_t lines = table->size();
    // Lines are in name order, their names anywhere in the module: in a module larger than the
    // cache each name's bytes are fetched a few lines ahead, so that the misses overlap the strs'
    // making. A small module's are in the cache already, and the fetches would only cost.
    const bool ahead = bytes.size() >= kFetchedFrom;
    for (std::size_t k = 0; k < lines; ++k) {
      if (ahead && k + kNamesAhead < lines) prefetchText((*table)[k + kNamesAhead].name);
      const apiset::Redirection line = (*table)[k];
      PyObject* pair = newPair(newStr(line.name), hosts.get(line.host));
      if (pair == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), pair);
    }
    return list.release();
  });
}

// The bytes that results point into, kept as a bytes object for as long as a result lives: a
// bytes object as it is, any other buffer copied into one, since its contents could change.
PyObject* keptBytes(PyObject* data) {
  if (PyBytes_Check(data)) return Py_NewRef(data);
  HeldBytes held;
  if (!held.hold(data)) return nullptr;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(held.data()),
                                   static_cast<Py_ssize_t>(held.size()));
}

const std::uint8_t* bytesData(PyObject* bytes) {
  return reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes));
}
std::size_t bytesSize(PyObject* bytes) { return static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)); }

// What the values of one read_schema result view: the library's values and the bytes their texts
// lie in. Shared by every Values of the result, through a capsule.
struct ValueStore {
  std::shared_ptr<const std::vector<apiset::Value>> values;
  PyObject* bytes;  // a strong reference
};

constexpr char kStoreName[] = "apiset_table.values";

void freeStore(PyObject* capsule) {
  auto* store = static_cast<ValueStore*>(PyCapsule_GetPointer(capsule, kStoreName));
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

PyObject* newValues(PyTypeObject* type, PyObject* store, const apiset::Values& values) {
  auto* self = PyObject_New(ValuesObject, type);
  if (self == nullptr) return nullptr;
  self->store = Py_NewRef(store);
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
  Ref tuple(PyTuple_New(self->count));
  if (!tuple) return nullptr;
  for (Py_ssize_t k = 0; k < self->count; ++k) {
    PyObject* pair = valuesItem(object, k);
    if (pair == nullptr) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), k, pair);
  }
  return tuple.release();
}

PyObject* valuesSubscript(PyObject* object, PyObject* key) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (PySlice_Check(key)) {
      const Ref tuple(valuesTuple(object));
      return tuple ? PyObject_GetItem(tuple.get(), key) : nullptr;
    }
    const Py_ssize_t k = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (k == -1 && PyErr_Occurred()) return nullptr;
    return valuesItem(object, k < 0 ? k + valuesLength(object) : k);
  });
}

PyObject* valuesSequenceItem(PyObject* object, Py_ssize_t k) {
  return guarded<PyObject*>(nullptr, [&] { return valuesItem(object, k); });
}

PyObject* valuesCompare(PyObject* object, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const bool same = Py_TYPE(other) == Py_TYPE(object);
    if ((!same && !PyTuple_Check(other)) || (op != Py_EQ && op != Py_NE)) {
      Py_RETURN_NOTIMPLEMENTED;
    }
    const Ref mine(valuesTuple(object));
    const Ref theirs(same ? valuesTuple(other) : Py_NewRef(other));
    if (!mine || !theirs) return nullptr;
    return PyObject_RichCompare(mine.get(), theirs.get(), op);
  });
}

Py_hash_t valuesHash(PyObject* object) {
  return guarded<Py_hash_t>(-1, [&]() -> Py_hash_t {
    const Ref tuple(valuesTuple(object));
    return tuple ? PyObject_Hash(tuple.get()) : -1;
  });
}

PyObject* valuesRepr(PyObject* object) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const Ref tuple(valuesTuple(object));
    return tuple ? PyObject_Repr(tuple.get()) : nullptr;
  });
}

PyObject* valuesIter(PyObject* object) {
  return guarded<PyObject*>(nullptr, [&] { return PySeqIter_New(object); });
}

// index and count, as a tuple of the pairs gives them.
template <const char* name>
PyObject* valuesByTuple(PyObject* object, PyObject* const* args, Py_ssize_t count) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const Ref tuple(valuesTuple(object));
    if (!tuple) return nullptr;
    const Ref method(PyObject_GetAttrString(tuple.get(), name));
    if (!method) return nullptr;
    return PyObject_Vectorcall(method.get(), args, static_cast<std::size_t>(count), nullptr);
  });
}
constexpr char kIndex[] = "index";
constexpr char kCount[] = "count";
// A copy or a pickle is the tuple of the pairs, which a Values equals: the view's store of the
// module's bytes stays with the schema it came from.
PyObject* valuesReduce(PyObject* object, PyObject*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* tuple = valuesTuple(object);
    if (tuple == nullptr) return nullptr;
    return Py_BuildValue("(O(N))", reinterpret_cast<PyObject*>(&PyTuple_Type), tuple);
  });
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
    {Py_sq_item, reinterpret_cast<void*>(valuesSequenceItem)},
    {Py_mp_length, reinterpret_cast<void*>(valuesLength)},
    {Py_mp_subscript, reinterpret_cast<void*>(valuesSubscript)},
    {Py_tp_doc,
     const_cast<char*>("An entry's value entries: a read-only sequence of (importer, host) "
                       "pairs, equal to the tuple of them.")},
    {0, nullptr}};
PyType_Spec valuesDefinition = {"apiset_table.Values", sizeof(ValuesObject), 0,
                                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                valuesSlots};

PyObject* newEntry(const ModuleState& state, const apiset::Entry& entry, PyObject* store) {
  Ref values(newValues(state.valuesType, store, entry.values));
  Ref name(newStr(entry.name));
  Ref flags(PyLong_FromUnsignedLong(entry.flags));
  if (!values || !name || !flags) return nullptr;
  PyObject* result = newRecord(state.entryType, 4);
  if (result == nullptr) return nullptr;
  PyTuple_SET_ITEM(result, 0, name.release());
  PyTuple_SET_ITEM(result, 1, flags.release());
  PyTuple_SET_ITEM(result, 2, PyBool_FromLong(entry.alias));
  PyTuple_SET_ITEM(result, 3, values.release());
  return result;
}

PyObject* readSchema(PyObject* module, PyObject* args, PyObject* keywords) {
  PyObject* data = dataArgument(args, keywords, "O:read_schema");
  if (data == nullptr) return nullptr;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const ModuleState& state = stateOf(module);
    // The values are made when asked for, from bytes that must stay as they are until then.
    Ref bytes(keptBytes(data));
    if (!bytes) return nullptr;
    const std::uint8_t* first = bytesData(bytes.get());
    const std::size_t size = bytesSize(bytes.get());
    const auto schema = [&] {
      const Unlocked unlocked;
      return apiset::readSchema(first, size);
    }();
    if (!schema) return raiseFailure(state, schema.status(), first, size);
    const CollectorPaused paused;
    auto kept = std::make_unique<ValueStore>(ValueStore{schema->values, bytes.get()});
    const Ref store(PyCapsule_New(kept.get(), kStoreName, freeStore));
    if (!store) return nullptr;
    kept.release();  // the capsule's now, with its reference to the bytes
    bytes.release();
    Ref entries(PyList_New(static_cast<Py_ssize_t>(schema->entries.size())));
    if (!entries) return nullptr;
    Py_ssize_t i = 0;
    for (const apiset::Entry& entry : schema->entries) {
      PyObject* made = newEntry(state, entry, store.get());
      if (made == nullptr) return nullptr;
      PyList_SET_ITEM(entries.get(), i++, made);
    }
    Ref layout(PyUnicode_FromString(schema->layout == apiset::Layout::kWindows10 ? "windows10"
                                                                                 : "windows7"));
    Ref version(PyLong_FromUnsignedLong(schema->version));
    if (!layout || !version) return nullptr;
    PyObject* result = newRecord(state.schemaType, 3);
    if (result == nullptr) return nullptr;
    PyTuple_SET_ITEM(result, 0, layout.release());
    PyTuple_SET_ITEM(result, 1, version.release());
    PyTuple_SET_ITEM(result, 2, entries.release());
    return result;
  });
}

// apiset_table._native.ComparedTable: what compare compares, a module's table with each line's
// importer-specific hosts, over bytes that it keeps as read_schema keeps them.
struct ComparedTableObject {
  PyObject_HEAD apiset::Table* table;
  PyObject* bytes;
};

void comparedTableDealloc(PyObject* object) {
  auto* self = reinterpret_cast<ComparedTableObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  delete self->table;
  Py_XDECREF(self->bytes);
  type->tp_free(object);
  Py_DECREF(type);
}

PyType_Slot comparedTableSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(comparedTableDealloc)},
    {Py_tp_doc,
     const_cast<char*>("A module's table with its importer-specific hosts, for compare.")},
    {0, nullptr}};
PyType_Spec comparedTableDefinition = {
    "apiset_table._native.ComparedTable", sizeof(ComparedTableObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, comparedTableSlots};

PyObject* readComparedTable(PyObject* module, PyObject* args, PyObject* keywords) {
  PyObject* data = dataArgument(args, keywords, "O:read_compared_table");
  if (data == nullptr) return nullptr;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const ModuleState& state = stateOf(module);
    Ref bytes(keptBytes(data));
    if (!bytes) return nullptr;
    const std::uint8_t* first = bytesData(bytes.get());
    const std::size_t size = bytesSize(bytes.get());
    auto table = [&] {
      const Unlocked unlocked;
      return apiset::readTableWithImporters(first, size);
    }();
    if (!table) return raiseFailure(state, table.status(), first, size);
    auto kept = std::make_unique<apiset::Table>(std::move(*table));
    PyTypeObject* type = state.comparedTableType;
    auto* self = reinterpret_cast<ComparedTableObject*>(type->tp_alloc(type, 0));
    if (self == nullptr) return nullptr;
    self->table = kept.release();
    self->bytes = bytes.release();
    return reinterpret_cast<PyObject*>(self);
  });
}

// Sets dict[key] to value, a new reference that it takes; false, with an error set, when value
// is null or cannot be set.
bool put(PyObject* dict, const char* key, PyObject* value) {
  const Ref held(value);
  return held && PyDict_SetItemString(dict, key, held.get()) == 0;
}

// Puts one side of a line into side: "host", then "importers": [[importer, host], ...].
bool putHosts(PyObject* side, const apiset::Table& table, std::uint32_t line) {
  const apiset::Table::Importers importers = table.importers(line);
  Ref pairs(PyList_New(static_cast<Py_ssize_t>(importers.size())));
  if (!pairs) return false;
  for (std::size_t k = 0; k < importers.size(); ++k) {
    const apiset::Value value = importers[k];
    Ref importer(newStr(value.importer));
    Ref host(newStr(value.host));
    if (!importer || !host) return false;
    PyObject* pair = PyList_New(2);
    if (pair == nullptr) return false;
    PyList_SET_ITEM(pair, 0, importer.release());
    PyList_SET_ITEM(pair, 1, host.release());
    PyList_SET_ITEM(pairs.get(), static_cast<Py_ssize_t>(k), pair);
  }
  return put(side, "host", newStr(table[line].host)) && put(side, "importers", pairs.release());
}

// {"host": ..., "importers": [...]} of a line, as a new dict; null with an error set.
PyObject* hostsOf(const apiset::Table& table, std::uint32_t line) {
  Ref side(PyDict_New());
  return side && putHosts(side.get(), table, line) ? side.release() : nullptr;
}

// One difference as its item: {"name", "host", "importers"} of an API set added or removed,
// {"name", "old", "new"} of one re-hosted.
PyObject* differenceItem(const apiset::Table& before, const apiset::Table& after,
                         const apiset::Difference& d) {
  Ref item(PyDict_New());
  if (!item) return nullptr;
  bool made = false;
  switch (d.change) {
    case apiset::Change::kAdded:
      made = put(item.get(), "name", newStr(after[d.after].name)) &&
             putHosts(item.get(), after, d.after);
      break;
    case apiset::Change::kRemoved:
      made = put(item.get(), "name", newStr(before[d.before].name)) &&
             putHosts(item.get(), before, d.before);
      break;
    case apiset::Change::kRehosted:
      made = put(item.get(), "name", newStr(after[d.after].name)) &&
             put(item.get(), "old", hostsOf(before, d.before)) &&
             put(item.get(), "new", hostsOf(after, d.after));
      break;
  }
  return made ? item.release() : nullptr;
}

// The library's comparison as plain values that json.dumps takes.
PyObject* compareTables(PyObject* module, PyObject* args, PyObject* keywords) {
  static const char* names[] = {"before", "after", nullptr};
  PyTypeObject* type = stateOf(module).comparedTableType;
  PyObject* before = nullptr;
  PyObject* after = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "O!O!:compare", const_cast<char**>(names), type,
                                   &before, type, &after)) {
    return nullptr;
  }
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const apiset::Table& old = *reinterpret_cast<ComparedTableObject*>(before)->table;
    const apiset::Table& now = *reinterpret_cast<ComparedTableObject*>(after)->table;
    const Ref added(PyList_New(0));
    const Ref removed(PyList_New(0));
    const Ref rehosted(PyList_New(0));
    if (!added || !removed || !rehosted) return nullptr;
    for (const apiset::Difference& d : apiset::compareTables(old, now)) {
      const Ref item(differenceItem(old, now, d));
      PyObject* list = d.change == apiset::Change::kAdded     ? added.get()
                       : d.change == apiset::Change::kRemoved ? removed.get()
                                                              : rehosted.get();
      if (!item || PyList_Append(list, item.get()) != 0) return nullptr;
    }
    Ref counts(PyDict_New());
    if (!counts || !put(counts.get(), "added", PyLong_FromSsize_t(PyList_GET_SIZE(added.get()))) ||
        !put(counts.get(), "removed", PyLong_FromSsize_t(PyList_GET_SIZE(removed.get()))) ||
        !put(counts.get(), "rehosted", PyLong_FromSsize_t(PyList_GET_SIZE(rehosted.get())))) {
      return nullptr;
    }
    Ref result(PyDict_New());
    if (!result || !put(result.get(), "added", Py_NewRef(added.get())) ||
        !put(result.get(), "removed", Py_NewRef(removed.get())) ||
        !put(result.get(), "rehosted", Py_NewRef(rehosted.get())) ||
        !put(result.get(), "counts", counts.release())) {
      return nullptr;
    }
    return result.release();
  });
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
  if (kind != PyUnicode_4BYTE_KIND) {
    char16_t* out =
        length <= 128 ? buffer : (text.resize(static_cast<std::size_t>(length)), text.data());
    // A loop per kind, which the compiler widens many units at a time.
    if (kind == PyUnicode_1BYTE_KIND) {
      const Py_UCS1* in = PyUnicode_1BYTE_DATA(name);
      for (Py_ssize_t k = 0; k < length; ++k) out[k] = in[k];
    } else {
      const Py_UCS2* in = PyUnicode_2BYTE_DATA(name);
      for (Py_ssize_t k = 0; k < length; ++k) out[k] = static_cast<char16_t>(in[k]);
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

// The answers that a Resolver has given, by name and importer, so that a name asked again is
// one dict lookup: the library's answer depends on nothing else, since the Resolver's bytes do
// not change. Only exact strs are kept (a subclass may hash and compare as it likes), of at most
// kLongest code points, and kMost answers at most (dropped when the queries that follow mostly
// miss them, see find): with the names and importers kept
// alive, some 2.5 MB for names of 40 ASCII characters, and 25 MB at the very most, every name and
// importer of 128 characters beyond U+FFFF and each importer a different one.
class Answers {
 public:
  static constexpr Py_ssize_t kMost = 16384;
  static constexpr Py_ssize_t kLongest = 128;
  static constexpr Py_ssize_t kPause = 16 * kMost;

  Answers() = default;
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;
  ~Answers() {
    Py_XDECREF(byName_);
    Py_XDECREF(byImporter_);
  }

  // Whether the answer for name and importer (a str or None) is kept.
  static bool takes(PyObject* name, PyObject* importer) {
    return PyUnicode_CheckExact(name) && PyUnicode_GET_LENGTH(name) <= kLongest &&
           (importer == Py_None ||
            (PyUnicode_CheckExact(importer) && PyUnicode_GET_LENGTH(importer) <= kLongest));
  }

  // The kept answer (borrowed), or null: with a Python error set only when the lookup failed.
  PyObject* find(PyObject* name, PyObject* importer) {
    if (paused_ > 0) {
      --paused_;
      return nullptr;
    }
    PyObject* names = namesOf(importer);
    PyObject* found = names == nullptr ? nullptr : PyDict_GetItemWithError(names, name);
    if (count_ < kMost) return found;
    // Full: the answers go on serving while at least half of each kMost lookups find theirs.
    // Otherwise more names are asked than are kept, and a lookup that misses only adds its cost
    // (a tenth or more of a query at a million API sets): all are dropped, and the next kPause
    // queries neither look up nor keep, before answers are kept anew.
    if (found != nullptr) ++found_;
    if (++asked_ == kMost) {
      const bool serving = 2 * found_ >= asked_;
      asked_ = found_ = 0;
      if (!serving) {
        if (byName_ != nullptr) PyDict_Clear(byName_);
        if (byImporter_ != nullptr) PyDict_Clear(byImporter_);
        count_ = 0;
        paused_ = kPause;
        return nullptr;
      }
    }
    return found;
  }

  // Keeps answer; false with a Python error set when it cannot.
  bool keep(PyObject* name, PyObject* importer, PyObject* answer) {
    // Past the most nothing more is kept: dropping and keeping anew at once would cost every
    // query of a larger set of names an insertion too.
    if (count_ >= kMost || paused_ > 0) return true;
    PyObject* names = importer == Py_None ? made(byName_) : namesMadeFor(importer);
    if (names == nullptr || PyDict_SetItem(names, name, answer) != 0) return false;
    ++count_;
    return true;
  }

 private:
  PyObject* namesOf(PyObject* importer) const {
    if (importer == Py_None) return byName_;
    return byImporter_ == nullptr ? nullptr : PyDict_GetItemWithError(byImporter_, importer);
  }
  static PyObject* made(PyObject*& dict) {
    if (dict == nullptr) dict = PyDict_New();
    return dict;
  }
  PyObject* namesMadeFor(PyObject* importer) {
    if (made(byImporter_) == nullptr) return nullptr;
    PyObject* names = PyDict_GetItemWithError(byImporter_, importer);
    if (names != nullptr || PyErr_Occurred()) return names;
    Ref fresh(PyDict_New());
    if (!fresh || PyDict_SetItem(byImporter_, importer, fresh.get()) != 0) return nullptr;
    return fresh.get();  // the dict of importers holds it
  }

  PyObject* byName_ = nullptr;      // name -> answer, for no importer
  PyObject* byImporter_ = nullptr;  // importer -> {name -> answer}
  Py_ssize_t count_ = 0;            // answers kept
  Py_ssize_t asked_ = 0;            // lookups since the answers were full, or since the last
  Py_ssize_t found_ = 0;            // kMost of them, and those that found their answer
  Py_ssize_t paused_ = 0;           // queries left that neither look up nor keep
};

// apiset_table._native.Resolver: the library's Resolver over bytes that it keeps, a bytes object
// as it is and any other buffer copied into one, as its contents could change meanwhile; the strs
// of the hosts it has answered with, and its answers.
struct ResolverObject {
  PyObject_HEAD apiset::Resolver* resolver;
  PyObject* bytes;
  TextStrs<256>* hosts;
  Answers* answers;
};

PyObject* resolverNew(PyTypeObject* type, PyObject* args, PyObject* keywords) {
  PyObject* data = dataArgument(args, keywords, "O:Resolver");
  if (data == nullptr) return nullptr;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const ModuleState* state = stateOfType(type);
    if (state == nullptr) return nullptr;
    Ref bytes(keptBytes(data));
    if (!bytes) return nullptr;
    const std::uint8_t* first = bytesData(bytes.get());
    const std::size_t size = bytesSize(bytes.get());
    apiset::Expected<apiset::Resolver> made = [&] {
      const Unlocked unlocked;
      return apiset::Resolver::make(first, size);
    }();
    if (!made) return raiseFailure(*state, made.status(), first, size);
    auto resolver = std::make_unique<apiset::Resolver>(std::move(*made));
    auto hosts = std::make_unique<TextStrs<256>>();
    auto answers = std::make_unique<Answers>();
    auto* self = reinterpret_cast<ResolverObject*>(type->tp_alloc(type, 0));
    if (self == nullptr) return nullptr;
    self->resolver = resolver.release();
    self->bytes = bytes.release();
    self->hosts = hosts.release();
    self->answers = answers.release();
    return reinterpret_cast<PyObject*>(self);
  });
}

void resolverDealloc(PyObject* object) {
  auto* self = reinterpret_cast<ResolverObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  delete self->resolver;
  delete self->hosts;
  delete self->answers;
  Py_XDECREF(self->bytes);
  type->tp_free(object);
  Py_DECREF(type);
}

// resolve and why take (name, importer=None), by place or by keyword: given[0] and given[1].
bool resolutionArguments(PyObject* const* args, Py_ssize_t count, PyObject* keywords,
                         PyObject* (&given)[2]) {
  given[0] = nullptr;
  given[1] = Py_None;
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
  return true;
}

// The library's answer for the arguments that resolutionArguments took.
bool resolution(PyObject* object, PyObject* const (&given)[2], apiset::Resolution& result) {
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
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* given[2];
    if (!resolutionArguments(args, count, keywords, given)) return nullptr;
    auto* self = reinterpret_cast<ResolverObject*>(object);
    const bool kept = Answers::takes(given[0], given[1]);
    if (kept) {
      PyObject* answer = self->answers->find(given[0], given[1]);
      if (answer != nullptr) return Py_NewRef(answer);
      if (PyErr_Occurred()) return nullptr;
    }
    apiset::Resolution r;
    if (!resolution(object, given, r)) return nullptr;
    Ref answer(r ? self->hosts->get(r.host) : Py_NewRef(Py_None));
    if (!answer || (kept && !self->answers->keep(given[0], given[1], answer.get()))) {
      return nullptr;
    }
    return answer.release();
  });
}

PyObject* resolverWhy(PyObject* object, PyObject* const* args, Py_ssize_t count,
                      PyObject* keywords) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* given[2];
    apiset::Resolution r;
    if (!resolutionArguments(args, count, keywords, given) || !resolution(object, given, r)) {
      return nullptr;
    }
    if (r) Py_RETURN_NONE;
    return PyUnicode_FromString(apiset::unresolvedName(r.why));
  });
}

PyMethodDef resolverMethods[] = {
    {"resolve", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolverResolve)),
     METH_FASTCALL | METH_KEYWORDS,
     // The first line, up to "--", is the signature that inspect reads.
     "resolve($self, /, name, importer=None)\n--\n\n"
     "The host (a str) that serves the import, or None."},
    {"why", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolverWhy)),
     METH_FASTCALL | METH_KEYWORDS,
     "why($self, /, name, importer=None)\n--\n\n"
     "Why the import does not resolve (a str), or None when it does."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot resolverSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(resolverNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(resolverDealloc)},
    {Py_tp_methods, resolverMethods},
    {Py_tp_doc, const_cast<char*>("Resolver(data): the loader's answer for imports, by the "
                                  "schema module in a buffer.")},
    {0, nullptr}};
PyType_Spec resolverDefinition = {"apiset_table._native.Resolver", sizeof(ResolverObject), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, resolverSlots};

PyMethodDef moduleMethods[] = {
    {"read_table", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(readTable)),
     METH_VARARGS | METH_KEYWORDS,
     "read_table(data) -> list of (name, host): the redirection table of a buffer."},
    {"read_schema", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(readSchema)),
     METH_VARARGS | METH_KEYWORDS, "read_schema(data) -> Schema: the whole namespace of a buffer."},
    {"read_compared_table",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(readComparedTable)),
     METH_VARARGS | METH_KEYWORDS,
     "read_compared_table(data) -> ComparedTable: a buffer's table, to compare."},
    {"compare", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compareTables)),
     METH_VARARGS | METH_KEYWORDS,
     "compare(before, after) -> dict: the API sets added, removed and re-hosted."},
    {nullptr, nullptr, 0, nullptr}};

// A class of the package's _records, checked to be the kind that the results are made as.
PyObject* recordClass(PyObject* records, const char* name, PyObject* base) {
  Ref found(PyObject_GetAttrString(records, name));
  if (!found) return nullptr;
  if (!PyType_Check(found.get()) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(found.get()),
                                                      reinterpret_cast<PyTypeObject*>(base))) {
    PyErr_Format(PyExc_TypeError, "apiset_table._records.%s must be a subclass of %s", name,
                 reinterpret_cast<PyTypeObject*>(base)->tp_name);
    return nullptr;
  }
  return found.release();
}

PyObject* addType(PyObject* module, PyType_Spec* definition, const char* name) {
  PyObject* type = PyType_FromModuleAndSpec(module, definition, nullptr);
  if (type == nullptr || PyModule_AddObjectRef(module, name, type) != 0) {
    Py_XDECREF(type);
    return nullptr;
  }
  return type;
}

int execModule(PyObject* module) {
  return guarded(-1, [&] {
    // The first throw of a process makes what the C++ runtime keeps for exceptions, which a
    // std::bad_alloc thrown when memory has run out could not make then.
    try {
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    ModuleState& state = stateOf(module);
    if (PyModule_AddStringConstant(module, "__version__", APISET_VERSION) != 0) return -1;
    state.valuesType =
        reinterpret_cast<PyTypeObject*>(addType(module, &valuesDefinition, "Values"));
    if (state.valuesType == nullptr) return -1;
    state.resolverType =
        reinterpret_cast<PyTypeObject*>(addType(module, &resolverDefinition, "Resolver"));
    if (state.resolverType == nullptr) return -1;
    if (apiset_python::addImports(module, state.resolverType, [](PyObject* r) {
          return static_cast<const apiset::Resolver*>(
              reinterpret_cast<ResolverObject*>(r)->resolver);
        }) != 0) {
      return -1;
    }
    state.comparedTableType =
        reinterpret_cast<PyTypeObject*>(addType(module, &comparedTableDefinition, "ComparedTable"));
    if (state.comparedTableType == nullptr) return -1;
    const Ref records(PyImport_ImportModule("apiset_table._records"));
    if (!records) return -1;
    state.schemaError = recordClass(records.get(), "SchemaError", PyExc_ValueError);
    if (state.schemaError == nullptr) return -1;
    const auto tuple = reinterpret_cast<PyObject*>(&PyTuple_Type);
    state.schemaType = reinterpret_cast<PyTypeObject*>(recordClass(records.get(), "Schema", tuple));
    if (state.schemaType == nullptr) return -1;
    state.entryType = reinterpret_cast<PyTypeObject*>(recordClass(records.get(), "Entry", tuple));
    return state.entryType == nullptr ? -1 : 0;
  });
}

int traverseModule(PyObject* module, visitproc visit, void* arg) {
  ModuleState& state = stateOf(module);
  Py_VISIT(state.schemaError);
  Py_VISIT(state.schemaType);
  Py_VISIT(state.entryType);
  Py_VISIT(state.valuesType);
  Py_VISIT(state.resolverType);
  Py_VISIT(state.comparedTableType);
  return 0;
}

int clearModule(PyObject* module) {
  ModuleState& state = stateOf(module);
  Py_CLEAR(state.schemaError);
  Py_CLEAR(state.schemaType);
  Py_CLEAR(state.entryType);
  Py_CLEAR(state.valuesType);
  Py_CLEAR(state.resolverType);
  Py_CLEAR(state.comparedTableType);
  return 0;
}

void freeModule(void* module) { clearModule(static_cast<PyObject*>(module)); }

PyModuleDef_Slot moduleSlots[] = {{Py_mod_exec, reinterpret_cast<void*>(execModule)}, {0, nullptr}};

}  // namespace

PyMODINIT_FUNC PyInit__native() {
  moduleDef = {PyModuleDef_HEAD_INIT,
               "apiset_table._native",
               "The native half of apiset_table; use the functions of apiset_table itself.",
               sizeof(ModuleState),
               moduleMethods,
               moduleSlots,
               traverseModule,
               clearModule,
               freeModule};
  return PyModuleDef_Init(&moduleDef);
}
