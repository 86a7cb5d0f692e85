// The program's version as the page knows it (for the settings footer). The build puts in
// the CMake project version, the same the native side shows in --version and About.
declare const __QUILLORA_VERSION__: string;

export const APP_VERSION: string = __QUILLORA_VERSION__;
