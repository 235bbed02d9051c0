/*
 * Maps a file name to an image kind code by comparing its extension exactly, case included, and a
 * code back to an extension.
 */
#include "pages/ImageKind.h"

#include "base/FilePath.h"

#include <string>

int32_t ImageKindFromFileName(const char *fileName) {
  const std::string extension = FilePath(fileName).Text(kPathExtension);
  if (extension == ".png" || extension == ".PNG")
    return kImagePng;
  if (extension == ".jpg" || extension == ".JPG")
    return kImageJpeg;
  if (extension == ".gif" || extension == ".GIF")
    return kImageGif;
  return kImageOther;
}

const char *ImageKindExtension(int32_t code) {
  switch (code) {
  case kImagePng:
    return ".png";
  case kImageJpeg:
    return ".jpg";
  case kImageGif:
    return ".gif";
  // kImageNone, kImageOther and codes outside the enum end here.
  default:
    return ".JPG";
  }
}
