// apiset_table._native.imports: the library's readImports and resolveImports on a Python buffer,
// each name given as an Import record of the package's (_imports.py), which hands its classes over
// once through bind_imports. Written to the C API, as the rest of the native half.

#include "imports_binding.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apiset/imports.h"

namespace apiset_python {
namespace {

PyTypeObject* resolverTypeObject = nullptr;
ResolverOf resolverOfObject = nullptr;
PyObject* imageErrorClass = nullptr;
PyTypeObject* importType = nullptr;

// An owned reference, released when it goes.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.release()) {}
  Ref& operator=(Ref&& other) noexcept {
    Py_XDECREF(object_);
    object_ = other.release();
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }
  PyObject* get() const { return object_; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

PyObject* bindImports(PyObject*, PyObject* const* args, Py_ssize_t count) {
  if (count != 2) {
    PyErr_SetString(PyExc_TypeError, "bind_imports takes image_error and import_type");
    return nullptr;
  }
  PyObject* error = args[0];
  PyObject* record = args[1];
  if (!PyType_Check(error) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(error),
                        reinterpret_cast<PyTypeObject*>(PyExc_ValueError))) {
    PyErr_SetString(PyExc_TypeError, "image_error must be a subclass of ValueError");
    return nullptr;
  }
  if (!PyType_Check(record) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(record), &PyTuple_Type)) {
    PyErr_SetString(PyExc_TypeError, "import_type must be a named tuple type of 5 fields");
    return nullptr;
  }
  const Ref fields(PyObject_GetAttrString(record, "_fields"));
  if (!fields || PyObject_Length(fields.get()) != 5) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "import_type must be a named tuple type of 5 fields");
    return nullptr;
  }
  Py_INCREF(error);
  Py_INCREF(record);
  Py_XSETREF(imageErrorClass, error);
  Py_XSETREF(importType, reinterpret_cast<PyTypeObject*>(record));
  Py_RETURN_NONE;
}

// A name of the binary as a str, its bytes Latin-1 as the library widens them.
PyObject* bytesStr(std::string_view bytes) {
  return PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr);
}

// A schema text as a str, an unpaired surrogate kept as the code point it is.
PyObject* textStr(const apiset::Text& text) {
  int byteOrder = -1;  // little-endian
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data),
                               2 * static_cast<Py_ssize_t>(text.units), "surrogatepass",
                               &byteOrder);
}

bool importerUnits(PyObject* importer, std::u16string& units) {
  const Ref encoded(PyUnicode_AsEncodedString(importer, "utf-16-le", "surrogatepass"));
  if (!encoded) return false;
  const char* bytes = PyBytes_AS_STRING(encoded.get());
  units.assign(static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())) / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
  }
  return true;
}

// The records of hosts; null with a Python error set.
PyObject* records(const std::vector<apiset::ImportHost>& hosts) {
  static PyObject* kinds[3] = {PyUnicode_InternFromString("import"),
                               PyUnicode_InternFromString("delay"),
                               PyUnicode_InternFromString("forward")};
  for (PyObject* kind : kinds) {
    if (kind == nullptr) return nullptr;
  }
  // A short name recurs by its bytes (forwarders to one DLL), a long one only by its place:
  // names that begin at the same byte and are as long are the same, and telling them so costs
  // nothing, however long they are.
  struct PlaceHash {
    std::size_t operator()(const std::pair<const char*, std::size_t>& p) const {
      return std::hash<const char*>()(p.first) ^ (p.second * 0x9E3779B97F4A7C15ull);
    }
  };
  constexpr std::size_t kShortName = 64;
  std::unordered_map<std::string_view, Ref> shortNames;
  std::unordered_map<std::pair<const char*, std::size_t>, Ref, PlaceHash> longNames;
  std::unordered_map<const std::uint8_t*, Ref> hostStrs;
  Ref list(PyList_New(static_cast<Py_ssize_t>(hosts.size())));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const apiset::ImportHost& host : hosts) {
    const std::string_view text = host.import.name;
    Ref& name =
        text.size() <= kShortName ? shortNames[text] : longNames[{text.data(), text.size()}];
    if (!name && !(name = Ref(bytesStr(text)))) return nullptr;
    PyObject* hostStr = Py_None;
    PyObject* why = Py_None;
    Ref reason;
    if (host.loadsItself) {
      hostStr = name.get();
    } else if (host.resolution) {
      Ref& cached = hostStrs[host.resolution.host.data];
      if (!cached && !(cached = Ref(textStr(host.resolution.host)))) return nullptr;
      hostStr = cached.get();
    } else {
      reason = Ref(PyUnicode_FromString(apiset::unresolvedName(host.resolution.why)));
      if (!reason) return nullptr;
      why = reason.get();
    }
    Ref symbol;
    if (host.import.kind == apiset::ImportKind::kForward &&
        !(symbol = Ref(bytesStr(host.import.symbol)))) {
      return nullptr;
    }
    PyObject* record = importType->tp_alloc(importType, 5);
    if (record == nullptr) return nullptr;
    PyObject* fields[5] = {kinds[static_cast<int>(host.import.kind)], name.get(), hostStr, why,
                           symbol ? symbol.get() : Py_None};
    for (int f = 0; f < 5; ++f) {
      Py_INCREF(fields[f]);
      PyTuple_SET_ITEM(record, f, fields[f]);
    }
    PyList_SET_ITEM(list.get(), i++, record);
  }
  return list.release();
}

// imports(resolver, data, importer): importer a str, or None for the DLL name of the binary's
// export directory, or none without one.
PyObject* imports(PyObject*, PyObject* const* args, Py_ssize_t count) {
  if (count != 3) {
    PyErr_SetString(PyExc_TypeError, "imports takes resolver, data and importer");
    return nullptr;
  }
  if (imageErrorClass == nullptr) {
    PyErr_SetString(PyExc_RuntimeError,
                    "apiset_table._native: import apiset_table, which binds its classes");
    return nullptr;
  }
  PyObject* resolver = args[0];
  PyObject* importer = args[2];
  if (!PyObject_TypeCheck(resolver, resolverTypeObject)) {
    PyErr_SetString(PyExc_TypeError, "resolver must be an apiset_table.Resolver");
    return nullptr;
  }
  if (importer != Py_None && !PyUnicode_Check(importer)) {
    PyErr_SetString(PyExc_TypeError, "importer must be a str or None");
    return nullptr;
  }
  Py_buffer view{};
  if (PyObject_GetBuffer(args[1], &view, PyBUF_FULL_RO) != 0) return nullptr;
  struct Release {
    Py_buffer* view;
    ~Release() { PyBuffer_Release(view); }
  } release{&view};
  // A buffer that is not contiguous is read from a copy.
  std::string copy;
  const auto* data = static_cast<const std::uint8_t*>(view.buf);
  if (!PyBuffer_IsContiguous(&view, 'C')) {
    try {
      copy.resize(static_cast<std::size_t>(view.len));
    } catch (const std::bad_alloc&) {
      return PyErr_NoMemory();
    }
    if (PyBuffer_ToContiguous(copy.data(), &view, view.len, 'C') != 0) return nullptr;
    data = reinterpret_cast<const std::uint8_t*>(copy.data());
  }
  try {
    const apiset::Expected<apiset::ImageImports> read =
        apiset::readImports(data, static_cast<std::size_t>(view.len));
    if (!read) {
      const Ref failure(Py_BuildValue("(sK)", apiset::reasonName(read.status().reason),
                                      static_cast<unsigned long long>(read.status().offset)));
      if (failure) PyErr_SetObject(imageErrorClass, failure.get());
      return nullptr;
    }
    std::u16string importerText;
    if (importer == Py_None) {
      importerText.resize(read->exportName.size());
      for (std::size_t k = 0; k < importerText.size(); ++k) {
        importerText[k] = static_cast<char16_t>(static_cast<unsigned char>(read->exportName[k]));
      }
    } else if (!importerUnits(importer, importerText)) {
      return nullptr;
    }
    const std::vector<apiset::ImportHost> hosts =
        apiset::resolveImports(*resolverOfObject(resolver), *read, importerText);
    // The records hold no cycles; the cyclic collector would only walk them again and again.
    const bool collecting = PyGC_Disable() != 0;
    PyObject* result = records(hosts);
    if (collecting) PyGC_Enable();
    return result;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyMethodDef importMethods[] = {
    {"bind_imports", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bindImports)),
     METH_FASTCALL,
     "bind_imports(image_error, import_type): the package's exception for a binary that cannot "
     "be read and its record of one import, handed over once at import."},
    {"imports", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(imports)), METH_FASTCALL,
     "imports(resolver, data, importer) -> list of Import: a binary's DLL names and their hosts; "
     "importer None: the binary's export directory's DLL name."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int addImports(PyObject* module, PyTypeObject* resolverType, ResolverOf resolverOf) {
  resolverTypeObject = resolverType;
  resolverOfObject = resolverOf;
  return PyModule_AddFunctions(module, importMethods);
}

}  // namespace apiset_python
