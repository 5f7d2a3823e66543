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

float4 Shifted(float4 v)
{
    float4 down = floor(v / exp2(Shift));
    float4 up = v * exp2(-Shift);
    return clamp(Shift > 0 ? down : up, 0, 255);
}

float4 main(float4 position : SV_POSITION, float4 scenePosition : SCENE_POSITION, float4 uv0 : TEXCOORD0) : SV_TARGET
{
    float4 s = InputTexture0.Sample(InputSampler0, uv0.xy);
    float4 v = round(s * 65535) + Offset;
    float4 t = Shifted(v);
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
    float a = HasAlpha > 0.5 ? t.w * (1.0 / 255) : 1;
    return float4((a * rgb) * (1.0 / 255), a);
}
