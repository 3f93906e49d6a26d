// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.
