// The suite's names for the platform it runs on: the model text that every
// program prints ("Model  : ..."), and the product line of the version block.
// Header only, so that programs that link no part of the library (arrcmd)
// print the same text.
#pragma once

inline constexpr char KLIVM_MODEL_NAME[] = "Array-Keeper/Linux/x64";
inline constexpr char KLIVM_PRODUCT_NAME[] = "Array Keeper for Linux/x64";
