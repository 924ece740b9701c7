// The container that stands in for a container whose library a build lacks:
// the format's word is refused before any file is written, so it is never
// reached, and begins nothing if it were.
#pragma once

#include "containers/container.h"

Transfer refuseAbsentFormat(const ContainerFile& file, void** state);
Transfer takeNothing(void* state, const unsigned char* chunk, int32_t length);
Transfer finishNothing(void* state);
void abandonNothing(void* state);

inline constexpr Container kAbsentContainer = {refuseAbsentFormat, takeNothing, finishNothing, abandonNothing};
