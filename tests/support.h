// What every test shares: files and scratch folders, the independent model
// of a track's file, and the real program run in a folder.
#pragma once

#include "files.h"
#include "model.h"
#include "runner.h"
