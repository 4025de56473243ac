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
// Waits until WebGL has drawn everything asked so far (for timing a frame).
void tavrik_gl_finish();

// The width of one line at 64 pixels with the game's fonts.
double tavrik_measure_text(const char* text, int bold);

// The effects through WebAudio: samples handed over once, then played by number.
void tavrik_audio_load(int sound, const float* samples, int count, int rate);
void tavrik_audio_play(int sound);

// Input since the last poll, one event a call: 0 none, 1 press, 2 move, 3 release (x, y in
// device pixels of the canvas), 4 key (key: 0 back, 1 enter, 2 backspace, 11 to 19 the digits
// 1 to 9, 20 to 23 the arrows up, down, left, right), 5 text (UTF-8 in `text`, at most
// text_size bytes with its end), 6 the canvas lost its pixels (resized, or its WebGL context
// restored), 7 the page was hidden, 8 shown again, 9 a wheel turn at x, y by dx, dy (device
// pixels).
int tavrik_poll_event(float* x, float* y, float* dx, float* dy, int* key, char* text,
                      int text_size);
void tavrik_text_input(int on);
void tavrik_open_url(const char* url);
int tavrik_online();
// Tells the page the first frame is on the canvas (window.tavrik.ready).
void tavrik_frame_presented(int count);
// Tells the page how many game frames (fixed steps) have run (window.tavrik.frames).
void tavrik_frames_run(double count);
// Hands the page the running app, for window.tavrik.state() (pages opened with ?test=1).
void tavrik_set_app(void* app);
// 0 once another tab has taken the game over: the frame loop ends.
int tavrik_page_running();
// The screen the game shows now, for the browser's history.
void tavrik_screen_shown(const char* name);
// For the page's live region, read by screen readers.
void tavrik_announce(const char* text);
// An opponent moved (the tab's title says so).
void tavrik_opponent_moved();
// The program cannot go on: the page says why.
void tavrik_fatal(const char* text);
}
