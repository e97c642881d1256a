// Hands memory the program has freed back to the system, so that closing a large document shows in the
// process's size (glibc keeps freed heap pages otherwise).
#pragma once

void ReturnFreedMemory();
