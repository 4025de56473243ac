// Compiles nothing of its own: its target only makes the precompiled header that others reuse
// (cmake/pch.cmake).
