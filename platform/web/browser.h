// The browser calls the web platform makes: the functions of tavrik_web.js (linked with
// --js-library), declared for C++. Only platform/web includes this.
#pragma once

#include <cstdint>

extern "C" {
// Drawing on the page's WebGL canvas.
int tavrik_canvas_width();  // the drawing buffer in device pixels, resized to the page's size
int tavrik_canvas_height();
void tavrik_gl_begin(int bar_r, int bar_g, int bar_b, int clip_x, int clip_y, int clip_w,
                     int clip_h);
// `count` vertices of 12 bytes (x, y as floats in pixels, then r, g, b, a), three a triangle.
void tavrik_gl_triangles(const void* vertices, int count);
int tavrik_gl_has_image(int id, std::uint32_t version);
void tavrik_gl_upload_image(int id, std::uint32_t version, int w, int h, const void* rgba);
void tavrik_gl_image(int id, float cx, float cy, float w, float h, float degrees, int flip_x,
                     int flip_y, int r, int g, int b, int a);
// One line of text, its left, centre or right (align 0, 1, 2) at x and its box's middle at y.
void tavrik_gl_text(const char* text, int pixel_size, int bold, float x, float y, int align, int r,
                    int g, int b, int a);
void tavrik_set_letterbox(double offset_x, double offset_y, double scale);

// The width of one line at 64 pixels with the game's fonts.
double tavrik_measure_text(const char* text, int bold);

// The effects through WebAudio: samples handed over once, then played by number.
void tavrik_audio_load(int sound, const float* samples, int count, int rate);
void tavrik_audio_play(int sound);

// Input since the last poll, one event a call: 0 none, 1 press, 2 move, 3 release (x, y in
// device pixels of the canvas), 4 key (key: 0 back, 1 enter, 2 backspace), 5 text (UTF-8 in
// `text`, at most text_size bytes with its end), 6 the canvas lost its pixels (resized), 7 the
// page was hidden, 8 shown again.
int tavrik_poll_event(float* x, float* y, int* key, char* text, int text_size);
void tavrik_text_input(int on);
void tavrik_open_url(const char* url);
int tavrik_online();
// Tells the page the first frame is on the canvas (window.tavrik.ready).
void tavrik_frame_presented(int count);
// Tells the page how many game frames (fixed steps) have run (window.tavrik.frames).
void tavrik_frames_run(double count);
// Hands the page the running app, for window.tavrik.state().
void tavrik_set_app(void* app);
}
