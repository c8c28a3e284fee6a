# Where the package finds libqtx4720 before the system's library search. The build tree writes
# its own copy of this file naming the library it built; an installed package searches by SONAME.
LIBRARY = None
