// Bodies of operations of other subsystems that this one calls before they
// are built.  Each is marked with the operation it stands in for.


