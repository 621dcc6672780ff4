#pragma once

#include <string>

#include "schema_file/directory_queries.h"

namespace apiset {

// Appends name to directory with Windows separator rules: no separator when name is empty or
// begins with one, or when directory is empty or ends in a backslash, slash or colon; otherwise
// one backslash. Works on the UTF-16 text alone, the same on every host.
std::u16string joinPath(const std::u16string& directory, const std::u16string& name);

// Whether fileName exists in the system directory. directory receives the system directory's
// text whenever the query succeeds, found or not.
bool probeSystemDirectory(DirectoryQueries& queries, const std::u16string& fileName,
                          std::u16string& directory);

// Whether fileName exists under the Sysnative alias of the Windows directory. directory
// receives the alias directory's text whenever the query succeeds.
bool probeSysnativeDirectory(DirectoryQueries& queries, const std::u16string& fileName,
                             std::u16string& directory);

// Looks for fileName in the system directory, then under Sysnative; on true, directory is the
// one that holds it. Anything that exists under that name counts, a directory included. A failed
// status query other than "not found" throws boost::filesystem::filesystem_error.
bool locateSchemaFile(DirectoryQueries& queries, const std::u16string& fileName,
                      std::u16string& directory);

}  // namespace apiset
