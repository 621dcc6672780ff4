"""The result types of read_schema and the exception that a failure raises: the classes that the
native half makes its results of, which it takes from here when it is imported. Nothing here
imports the package, so the native half never waits on the package's own import.

Entry and Schema are tuple subclasses with named fields, written out as typing.NamedTuple would
make them (type checkers read them as such, in _records.pyi), without compiling code at run time.
This module imports only operator, whose itemgetter reads a field as fast as namedtuple's: its
import costs half a millisecond once, where reading fields through Python functions costs 60 ns a
read. collections.abc, which the type of Entry.values names, would cost more than the rest of the
package's import, so the fields' types are made only when inspect asks for the signature."""


class SchemaError(ValueError):
    """The bytes are not an API set schema module that can be decoded.

    reason  the first test that failed, as a short phrase ("section missing",
            "name out of range", ...)
    offset  the byte position in the module of the field or structure that failed it (for a
            missing section, the section table; for a module of 4 GiB or more, its size)
    what    None, or what the bytes plainly are instead, when they are no Windows module at all
            or one without an .apiset section; str() then begins with it
    """

    __module__ = "apiset_table"  # where the package shows it, and where pickle finds it

    def __init__(self, reason: str, offset: int, what: str | None = None) -> None:
        message = f"{reason} at byte {offset}"
        super().__init__(f"{what}: {message}" if what else message)
        self.reason = reason
        self.offset = offset
        self.what = what

    def __reduce__(self) -> tuple[type["SchemaError"], tuple[str, int, str | None]]:
        return type(self), (self.reason, self.offset, self.what)


def _field(index, doc):
    # itemgetter reads a field at C speed, a third of the time of a Python function; operator costs
    # about half a millisecond once, at import.
    from operator import itemgetter

    return property(itemgetter(index), doc=doc)


class _Signature:
    """A record type's signature for inspect.signature and help(), with the fields' types."""

    def __get__(self, record, cls):
        from inspect import Parameter, Signature  # loaded by whoever asks

        types = cls._field_types()
        return Signature([Parameter(field, Parameter.POSITIONAL_OR_KEYWORD,
                                    annotation=types[field]) for field in cls._fields])


class _Record(tuple):
    """What typing.NamedTuple gives its classes beyond their fields: made from an iterable,
    changed field by field, shown with the fields' names, copied and pickled as themselves."""

    __slots__ = ()
    _fields = ()
    _field_defaults = {}
    __signature__ = _Signature()

    @classmethod
    def _make(cls, iterable):
        record = tuple.__new__(cls, iterable)
        if len(record) != len(cls._fields):
            raise TypeError(f"{cls.__name__} takes {len(cls._fields)} fields, not {len(record)}")
        return record

    def _replace(self, **changes):
        record = self._make(changes.pop(f, v) for f, v in zip(self._fields, self))
        if changes:
            raise TypeError(f"{type(self).__name__} has no fields {sorted(changes)}")
        return record

    def _asdict(self):
        return dict(zip(self._fields, self))

    def __repr__(self):
        shown = ", ".join(f"{f}={v!r}" for f, v in zip(self._fields, self))
        return f"{type(self).__name__}({shown})"

    def __getnewargs__(self):
        return tuple(self)


class Entry(_Record):
    """A namespace entry: Entry(name, flags, alias, values), a tuple with named fields."""

    __module__ = "apiset_table"  # as for SchemaError
    __slots__ = ()
    _fields = ("name", "flags", "alias", "values")
    __match_args__ = _fields

    def __new__(cls, name, flags, alias, values):
        """An Entry of these fields, given by place or by keyword."""
        return tuple.__new__(cls, (name, flags, alias, values))

    @staticmethod
    def _field_types():
        """The fields' types, for the signature."""
        from collections.abc import Sequence

        return {"name": str, "flags": int, "alias": bool, "values": Sequence[tuple[str, str]]}

    name = _field(0, "the API set's name")
    flags = _field(1, "the entry's flags; always 0 in the layout of Windows 7 and 8")
    alias = _field(2, "Windows 7 and 8 only: True when the entry takes its host from the API set "
                      "that its one value's host names")
    values = _field(3, "the value entries in order, a Values sequence of (importer, host) pairs; "
                       "an empty importer is the default for every importer")


class Schema(_Record):
    """A decoded API set namespace: Schema(layout, version, entries), a tuple with named fields."""

    __module__ = "apiset_table"  # as for SchemaError
    __slots__ = ()
    _fields = ("layout", "version", "entries")
    __match_args__ = _fields

    def __new__(cls, layout, version, entries):
        """A Schema of these fields, given by place or by keyword."""
        return tuple.__new__(cls, (layout, version, entries))

    @staticmethod
    def _field_types():
        """The fields' types, for the signature."""
        return {"layout": str, "version": int, "entries": list[Entry]}

    layout = _field(0, 'the namespace\'s layout: "windows7" (Windows 7 and 8) or "windows10" '
                       "(Windows 10 and 11)")
    version = _field(1, "the namespace's first 32-bit field (6 in the layout of Windows 10 and 11)")
    entries = _field(2, "the namespace entries in table order, duplicates included: a list of "
                        "Entry")
