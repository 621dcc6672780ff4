#pragma once

// apiset_table._native's imports of a binary (imports_binding.cpp), added to the module by its
// init, which knows the Resolver type and how its objects hold the library's Resolver.

#include <Python.h>
#include <pybind11/pybind11.h>

#include "apiset/resolver.h"

namespace apiset_python {

using ResolverOf = const apiset::Resolver* (*)(PyObject* resolver);

// Adds bind_imports(image_error, import_type) and imports(resolver, data, importer) to module.
void addImports(pybind11::module_& module, PyTypeObject* resolverType, ResolverOf resolverOf);

}  // namespace apiset_python
