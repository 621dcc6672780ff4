// apiset_table._native.imports: the library's readImports and resolveImports on a Python buffer,
// each name given as an Import record of the package's (_imports.py), which hands its classes over
// once through bind_imports.

#include "imports_binding.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "apiset/imports.h"

namespace py = pybind11;

namespace apiset_python {
namespace {

PyTypeObject* resolverTypeObject = nullptr;
ResolverOf resolverOfObject = nullptr;
PyObject* imageErrorClass = nullptr;
PyTypeObject* importType = nullptr;

py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

void bindImports(py::handle error, py::handle record) {
  if (!PyType_Check(error.ptr()) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(error.ptr()),
                        reinterpret_cast<PyTypeObject*>(PyExc_ValueError))) {
    throw py::type_error("image_error must be a subclass of ValueError");
  }
  if (!PyType_Check(record.ptr()) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(record.ptr()), &PyTuple_Type) ||
      !py::hasattr(record, "_fields") || py::len(record.attr("_fields")) != 5) {
    throw py::type_error("import_type must be a named tuple type of 5 fields");
  }
  Py_XDECREF(imageErrorClass);
  Py_XDECREF(importType);
  imageErrorClass = error.inc_ref().ptr();
  importType = reinterpret_cast<PyTypeObject*>(record.inc_ref().ptr());
}

// The bytes of a buffer for the call, contiguous: a buffer that is not is copied.
class Held {
 public:
  explicit Held(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_FULL_RO) != 0) throw py::error_already_set();
    if (PyBuffer_IsContiguous(&view_, 'C')) {
      data_ = static_cast<const std::uint8_t*>(view_.buf);
    } else {
      copy_.resize(static_cast<std::size_t>(view_.len));
      if (PyBuffer_ToContiguous(copy_.data(), &view_, view_.len, 'C') != 0) {
        PyBuffer_Release(&view_);
        throw py::error_already_set();
      }
      data_ = reinterpret_cast<const std::uint8_t*>(copy_.data());
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { PyBuffer_Release(&view_); }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
  const std::uint8_t* data_ = nullptr;
  std::string copy_;
};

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

std::u16string importerUnits(py::handle importer) {
  py::object encoded =
      steal(PyUnicode_AsEncodedString(importer.ptr(), "utf-16-le", "surrogatepass"));
  const char* bytes = PyBytes_AS_STRING(encoded.ptr());
  std::u16string units(static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())) / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
  }
  return units;
}

// imports(resolver, data, importer): importer a str, or None for the DLL name of the binary's
// export directory, or none without one.
py::list imports(py::handle resolver, py::handle data, py::handle importer) {
  if (imageErrorClass == nullptr) {
    throw py::type_error("apiset_table._native: import apiset_table, which binds its classes");
  }
  if (!PyObject_TypeCheck(resolver.ptr(), resolverTypeObject)) {
    throw py::type_error("resolver must be an apiset_table.Resolver");
  }
  if (!importer.is_none() && !PyUnicode_Check(importer.ptr())) {
    throw py::type_error("importer must be a str or None");
  }
  const Held bytes(data);
  const apiset::Expected<apiset::ImageImports> read =
      apiset::readImports(bytes.data(), bytes.size());
  if (!read) {
    PyErr_SetObject(
        imageErrorClass,
        py::make_tuple(apiset::reasonName(read.status().reason), read.status().offset).ptr());
    throw py::error_already_set();
  }
  std::u16string importerText;
  if (importer.is_none()) {
    importerText.assign(read->exportName.begin(), read->exportName.end());
    for (std::size_t k = 0; k < importerText.size(); ++k) {
      importerText[k] = static_cast<char16_t>(static_cast<unsigned char>(read->exportName[k]));
    }
  } else {
    importerText = importerUnits(importer);
  }
  const std::vector<apiset::ImportHost> hosts =
      apiset::resolveImports(*resolverOfObject(resolver.ptr()), *read, importerText);

  static PyObject* kinds[3] = {PyUnicode_InternFromString("import"),
                               PyUnicode_InternFromString("delay"),
                               PyUnicode_InternFromString("forward")};
  std::unordered_map<const std::uint8_t*, py::object> hostStrs;
  // Names that begin at the same byte and are as long are the same; telling them so by place and
  // length costs nothing, however long they are.
  struct PlaceHash {
    std::size_t operator()(const std::pair<const char*, std::size_t>& p) const {
      return std::hash<const char*>()(p.first) ^ (p.second * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<std::pair<const char*, std::size_t>, py::object, PlaceHash> nameStrs;
  constexpr std::size_t kShortName = 64;
  std::unordered_map<std::string_view, py::object> shortNames;
  // Its records hold no cycles; the cyclic collector would only walk them again and again.
  const bool collecting = PyGC_Disable() != 0;
  struct Resume {
    bool on;
    ~Resume() {
      if (on) PyGC_Enable();
    }
  } resume{collecting};
  py::list list(hosts.size());
  std::size_t i = 0;
  for (const apiset::ImportHost& host : hosts) {
    // A short name recurs by its bytes (forwarders to one DLL), a long one only by its place.
    const std::string_view text = host.import.name;
    py::object& name =
        text.size() <= kShortName ? shortNames[text] : nameStrs[{text.data(), text.size()}];
    if (!name) name = steal(bytesStr(text));
    py::object hostStr = py::none();
    py::object why = py::none();
    if (host.loadsItself) {
      hostStr = name;
    } else if (host.resolution) {
      py::object& cached = hostStrs[host.resolution.host.data];
      if (!cached) cached = steal(textStr(host.resolution.host));
      hostStr = cached;
    } else {
      why = steal(PyUnicode_FromString(apiset::unresolvedName(host.resolution.why)));
    }
    py::object symbol = py::none();
    if (host.import.kind == apiset::ImportKind::kForward) {
      symbol = steal(bytesStr(host.import.symbol));
    }
    py::object record = steal(importType->tp_alloc(importType, 5));
    PyObject* kind = kinds[static_cast<int>(host.import.kind)];
    Py_INCREF(kind);
    PyTuple_SET_ITEM(record.ptr(), 0, kind);
    PyTuple_SET_ITEM(record.ptr(), 1, name.inc_ref().ptr());
    PyTuple_SET_ITEM(record.ptr(), 2, hostStr.release().ptr());
    PyTuple_SET_ITEM(record.ptr(), 3, why.release().ptr());
    PyTuple_SET_ITEM(record.ptr(), 4, symbol.release().ptr());
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i++), record.release().ptr());
  }
  return list;
}

}  // namespace

void addImports(py::module_& module, PyTypeObject* resolverType, ResolverOf resolverOf) {
  resolverTypeObject = resolverType;
  resolverOfObject = resolverOf;
  module.def("bind_imports", &bindImports, py::arg("image_error"), py::arg("import_type"),
             "bind_imports(image_error, import_type): the package's exception for a binary that "
             "cannot be read and its record of one import, handed over once at import.");
  module.def("imports", &imports, py::arg("resolver"), py::arg("data"), py::arg("importer"),
             "imports(resolver, data, importer) -> list of Import: a binary's DLL names and "
             "their hosts; importer None: the binary's export directory's DLL name.");
}

}  // namespace apiset_python
