# cmake -DDIRECTORY=PATH -P fresh_directory.cmake: PATH as an empty directory.
file(REMOVE_RECURSE "${DIRECTORY}")
file(MAKE_DIRECTORY "${DIRECTORY}")
