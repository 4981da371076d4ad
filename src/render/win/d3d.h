#pragma once
// The graphics headers of the Windows adapter, after the project's Windows header.

#include "base/win/win32.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dwrite.h>
#include <dxgi1_6.h>
