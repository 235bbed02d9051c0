// Image kind codes of the background images, image items and digital-image
// items of viewer pages, from and to file extensions.
#pragma once

#include <cstdint>

enum ImageKindCode : int32_t {
  kImageNone = 0,
  kImagePng = 1,
  kImageJpeg = 2,
  kImageGif = 3,
  kImageOther = 4,
};

/// The code of a file's extension: ".png"/".PNG" 1, ".jpg"/".JPG" 2,
/// ".gif"/".GIF" 3, anything else (other capitalisations included) 4.
int32_t ImageKindFromFileName(const char *fileName);
/// The extension of a code: ".png", ".jpg", ".gif"; ".JPG" for any other code.
const char *ImageKindExtension(int32_t code);
