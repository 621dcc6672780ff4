#pragma once

// apiset_table._native's imports of a binary (imports_binding.cpp), added to the module by its
// exec slot, which knows the Resolver type and how its objects hold the library's Resolver.

#include <Python.h>

#include "apiset/resolver.h"

namespace apiset_python {

using ResolverOf = const apiset::Resolver* (*)(PyObject* resolver);

// Adds bind_imports(image_error, import_type) and imports(resolver, data, importer) to module:
// 0, or -1 with a Python error set.
int addImports(PyObject* module, PyTypeObject* resolverType, ResolverOf resolverOf);

}  // namespace apiset_python
