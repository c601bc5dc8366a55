#include "jobdata/VirtMemory.h"

// The store holds only data records; instantiating it here keeps every user on one copy.
template class CVirtMemoryBase<Data>;
template class CVirtMemory<Data>;
