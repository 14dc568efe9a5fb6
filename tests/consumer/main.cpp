/*
 * Pushes one zeroed frame through the public calls in setup order and returns 0 only when the
 * update succeeds and the version check passes.
 */
#include <cstdio>
#include <cstring>

#include "dewarping.h"

int main() {
    CDewarping dw;
    dw.Initialize();
    unsigned char in[320 * 240 * 3] = {};
    unsigned char out[320 * 240 * 4];
    tagBuffer a = {in, 320, 240, 3}, b = {out, 320, 240, 4};
    dw.SetViewType(VIEW_360);
    dw.SetInputParams(&a);
    dw.SetOutputParams(&b);
    const DewarpResult r = dw.Update();
    std::printf("%s\n", dw.GetErrorString(r));
    return r == RESULT_SUCCESS && std::strcmp(dw.GetVersion(), "") != 0 ? 0 : 1;
}
