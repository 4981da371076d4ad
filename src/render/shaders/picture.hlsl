// Both GPU passes of the picture: conversion of a captured frame into RGB at
// its own size (vs + ps_nv12 / ps_yuy2 / ps_uyvy / ps_bgra) and scaling into
// the window with the output transfer (vs + ps_scale). Shader Model 4.

cbuffer C : register(b0)
{
    float yOff;      // luma (or RGB) black level
    float yScale;
    float cScale;    // chroma scale
    float matrixId;  // 0 BT.601, 1 BT.709, 2 BT.2020
    float2 srcSize;  // frame or picture size
    float2 dstSize;  // target rectangle size
    float lod;       // mip level read by the scaling pass
    float sharp;     // 1: sharp bilinear
    float field;     // parity of the rows kept, or -1
    float outMode;   // 0 as is, 1 tone-mapped SDR, 2 scRGB
    float transfer;  // 1 PQ, 2 HLG
    float peak;      // tone-map peak over reference white
    float cMid;      // chroma zero level
    float pad;
};

Texture2D t0 : register(t0);
Texture2D t1 : register(t1);
SamplerState sl : register(s0); // linear, clamp
SamplerState sp : register(s1); // point, clamp

struct VsOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

// One triangle over the whole viewport: (0,0), (2,0), (0,2) in uv.
VsOut vs(uint id : SV_VertexID)
{
    VsOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    o.uv = uv;
    return o;
}

// ---- Conversion

float3 yuv_to_rgb(float y, float2 chroma)
{
    float yp = (y - yOff) * yScale;
    float2 c = (chroma - cMid) * cScale; // x = Cb, y = Cr
    float3 rgb;
    if (matrixId < 0.5)
        rgb = float3(yp + 1.402 * c.y, yp - 0.344136 * c.x - 0.714136 * c.y, yp + 1.772 * c.x);
    else if (matrixId < 1.5)
        rgb = float3(yp + 1.5748 * c.y, yp - 0.1873 * c.x - 0.4681 * c.y, yp + 1.8556 * c.x);
    else
        rgb = float3(yp + 1.4746 * c.y, yp - 0.16455 * c.x - 0.57135 * c.y, yp + 1.8814 * c.x);
    return saturate(rgb);
}

// Luma exact per pixel; chroma sample i sits on luma column 2i and halfway
// between luma rows 2j and 2j + 1, filtered bilinearly in between.
float3 nv12_pixel(int2 p)
{
    float y = t0.Load(int3(p, 0)).r;
    uint cw, ch;
    t1.GetDimensions(cw, ch);
    float2 at = float2((p.x * 0.5 + 0.5) / cw, (p.y * 0.5 + 0.25) / ch);
    float2 chroma = t1.SampleLevel(sl, at, 0).rg;
    return yuv_to_rgb(y, chroma);
}

// One texel holds two pixels as (Y0, U, Y1, V); UYVY stores (U, Y0, V, Y1).
float4 texel_422(int x, int y, bool uyvy)
{
    float4 t = t0.Load(int3(x, y, 0));
    return uyvy ? t.grab : t;
}

// Chroma co-sited with even pixels, the mean of both neighbours for odd ones.
float3 pixel_422(int2 p, bool uyvy)
{
    int tx = p.x >> 1;
    float4 t = texel_422(tx, p.y, uyvy);
    if ((p.x & 1) == 0)
        return yuv_to_rgb(t.x, t.yw);
    uint w, h;
    t0.GetDimensions(w, h);
    float4 n = texel_422(min(tx + 1, (int)w - 1), p.y, uyvy);
    return yuv_to_rgb(t.z, (t.yw + n.yw) * 0.5);
}

// The range setting also expands limited-range RGB; no matrix.
float3 bgra_pixel(int2 p)
{
    return saturate((t0.Load(int3(p, 0)).rgb - yOff) * yScale);
}

static const int kind_nv12 = 0;
static const int kind_yuy2 = 1;
static const int kind_uyvy = 2;
static const int kind_bgra = 3;

float3 source_pixel(int kind, int2 p)
{
    if (kind == kind_nv12)
        return nv12_pixel(p);
    if (kind == kind_yuy2)
        return pixel_422(p, false);
    if (kind == kind_uyvy)
        return pixel_422(p, true);
    return bgra_pixel(p);
}

// With a field to keep, the rows of the other field are the mean of the rows
// above and below (the edge rows repeat their one neighbour).
float4 convert_pixel(int kind, float4 pos)
{
    int2 p = int2(pos.xy);
    float3 rgb;
    if (field >= 0.0 && (p.y & 1) != (int)field)
    {
        int h = (int)srcSize.y;
        int a = p.y - 1;
        int b = p.y + 1;
        if (a < 0)
            a = b;
        if (b >= h)
            b = a;
        a = clamp(a, 0, h - 1);
        b = clamp(b, 0, h - 1);
        rgb = (source_pixel(kind, int2(p.x, a)) + source_pixel(kind, int2(p.x, b))) * 0.5;
    }
    else
    {
        rgb = source_pixel(kind, p);
    }
    return float4(rgb, 1.0);
}

float4 ps_nv12(float4 pos : SV_Position) : SV_Target { return convert_pixel(kind_nv12, pos); }
float4 ps_yuy2(float4 pos : SV_Position) : SV_Target { return convert_pixel(kind_yuy2, pos); }
float4 ps_uyvy(float4 pos : SV_Position) : SV_Target { return convert_pixel(kind_uyvy, pos); }
float4 ps_bgra(float4 pos : SV_Position) : SV_Target { return convert_pixel(kind_bgra, pos); }

// ---- Scaling and output

// Catmull-Rom from 9 bilinear taps: the two middle taps of each axis are
// merged into one linear sample between them.
float3 catmull_rom(float2 uv)
{
    float2 q = uv * srcSize;
    float2 t1c = floor(q - 0.5) + 0.5;
    float2 f = q - t1c;
    float2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    float2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    float2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    float2 w3 = f * f * (-0.5 + 0.5 * f);
    float2 w12 = w1 + w2;
    float2 p0 = (t1c - 1.0) / srcSize;
    float2 p12 = (t1c + w2 / w12) / srcSize;
    float2 p3 = (t1c + 2.0) / srcSize;
    float3 s = 0;
    s += t0.SampleLevel(sl, float2(p0.x, p0.y), 0).rgb * w0.x * w0.y;
    s += t0.SampleLevel(sl, float2(p12.x, p0.y), 0).rgb * w12.x * w0.y;
    s += t0.SampleLevel(sl, float2(p3.x, p0.y), 0).rgb * w3.x * w0.y;
    s += t0.SampleLevel(sl, float2(p0.x, p12.y), 0).rgb * w0.x * w12.y;
    s += t0.SampleLevel(sl, float2(p12.x, p12.y), 0).rgb * w12.x * w12.y;
    s += t0.SampleLevel(sl, float2(p3.x, p12.y), 0).rgb * w3.x * w12.y;
    s += t0.SampleLevel(sl, float2(p0.x, p3.y), 0).rgb * w0.x * w3.y;
    s += t0.SampleLevel(sl, float2(p12.x, p3.y), 0).rgb * w12.x * w3.y;
    s += t0.SampleLevel(sl, float2(p3.x, p3.y), 0).rgb * w3.x * w3.y;
    return saturate(s);
}

// Each source pixel becomes a flat block with a linear edge about one output
// pixel wide, as if enlarged by a whole factor.
float3 sharp_bilinear(float2 uv, float2 scale)
{
    float2 t = uv * srcSize;
    float2 fl = floor(t);
    float2 d = (t - fl) - 0.5;
    float2 s = max(scale, 1.0);
    float2 r = 0.5 - 0.5 / s;
    float2 f = (d - clamp(d, -r, r)) * s + 0.5;
    return t0.SampleLevel(sl, (fl + f) / srcSize, 0).rgb;
}

// SMPTE ST 2084.
float3 pq_to_nits(float3 e)
{
    const float m1 = 0.1593017578125;
    const float m2 = 78.84375;
    const float c1 = 0.8359375;
    const float c2 = 18.8515625;
    const float c3 = 18.6875;
    float3 p = pow(max(e, 0.0), 1.0 / m2);
    return 10000.0 * pow(max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// BT.2100 HLG as shown on a 1000-nit display.
float3 hlg_to_nits(float3 e)
{
    const float a = 0.17883277;
    const float b = 0.28466892;
    const float k = 0.55991073;
    float3 low = e * e / 3.0;
    float3 high = (exp((e - k) / a) + b) / 12.0;
    float3 lin = e <= 0.5 ? low : high;
    float ys = dot(lin, float3(0.2627, 0.6780, 0.0593));
    return 1000.0 * lin * pow(max(ys, 0.000001), 0.2);
}

static const float3x3 bt2020_to_bt709 = {
    1.6605, -0.5876, -0.0728,
    -0.1246, 1.1329, -0.0083,
    -0.0182, -0.1006, 1.1187
};

// Extended Reinhard on luminance with 203 nits as 1.0 and the peak as the
// white point; an overshooting channel pulls the colour towards grey.
float3 tone_map(float3 nits)
{
    float3 x = max(nits / 203.0, 0.0);
    float l = dot(x, float3(0.2126, 0.7152, 0.0722));
    float lm = l * (1.0 + l / (peak * peak)) / (1.0 + l);
    if (l > 0.0)
        x *= lm / l;
    float mx = max(x.r, max(x.g, x.b));
    if (mx > 1.0)
        x = lerp(float3(lm, lm, lm), x, saturate((1.0 - lm) / max(mx - lm, 0.0001)));
    return pow(saturate(x), 1.0 / 2.2);
}

float4 ps_scale(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float2 scale = dstSize / srcSize;
    float3 s;
    if (lod > 0.001)
        s = t0.SampleLevel(sl, uv, lod).rgb;
    else if (sharp > 0.5)
        s = sharp_bilinear(uv, scale);
    else
        s = catmull_rom(uv);

    if (outMode < 0.5)
        return float4(s, 1.0);
    float3 nits = transfer < 1.5 ? pq_to_nits(s) : hlg_to_nits(s);
    float3 lin = mul(bt2020_to_bt709, nits);
    if (outMode > 1.5)
        return float4(lin / 80.0, 1.0);
    return float4(tone_map(lin), 1.0);
}
