// The display shader: 16-bit packed samples to premultiplied 8-bit colour. Runs as the
// Direct2D effect "Jp2Display" and as a plain Direct3D 11 pass; Jp2DisplayShading.cpp is the
// same math on the CPU and must change with it.
Texture2D InputTexture0 : register(t0);
SamplerState InputSampler0 : register(s0);

cbuffer constants : register(b0)
{
    float4 Offset;
    float4 Shift;
    float Mode;
    float Low;
    float Scale;
    float AlphaLow;
    float AlphaScale;
    float HasAlpha;
    float2 Reserved;
};

// Wine's compiler knows no exp2, no ternary operator and no user functions: pow(2, x) is the
// exponent of two (exact for the whole-number shifts used here) and the shift is spelled out
// per component.
float4 main(float4 position : SV_POSITION, float4 scenePosition : SCENE_POSITION, float4 uv0 : TEXCOORD0) : SV_TARGET
{
    float4 s = InputTexture0.Sample(InputSampler0, uv0.xy);
    float4 v = round(s * 65535) + Offset;
    float4 t = v * pow(2.0, -Shift);
    if (Shift.x > 0)
        t.x = floor(v.x / pow(2.0, Shift.x));
    if (Shift.y > 0)
        t.y = floor(v.y / pow(2.0, Shift.y));
    if (Shift.z > 0)
        t.z = floor(v.z / pow(2.0, Shift.z));
    if (Shift.w > 0)
        t.w = floor(v.w / pow(2.0, Shift.w));
    t = clamp(t, 0, 255);
    float3 rgb = t.xyz;
    if (Mode > 1.5) {
        float y = t.x;
        float cb = t.y - 128;
        float cr = t.z - 128;
        float3 c = float3(y + 1.402 * cr, (y - 0.344136 * cb) - 0.714136 * cr, y + 1.772 * cb);
        rgb = clamp(round(c), 0, 255);
    } else if (Mode > 0.5) {
        rgb = clamp(round((v.xyz - Low) * Scale), 0, 255);
    }
    // Alpha maps by the plain shift in every mode.
    float a = 1;
    if (HasAlpha > 0.5)
        a = t.w * (1.0 / 255);
    return float4((a * rgb) * (1.0 / 255), a);
}
