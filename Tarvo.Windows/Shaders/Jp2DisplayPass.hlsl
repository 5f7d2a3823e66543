// Vertex shader of the Direct3D 11 road: one triangle covering the target, with the inputs
// the display shader expects of Direct2D (SV_POSITION, SCENE_POSITION, TEXCOORD0).
struct Output
{
    float4 position : SV_POSITION;
    float4 scenePosition : SCENE_POSITION;
    float4 uv0 : TEXCOORD0;
};

Output main(uint id : SV_VertexID)
{
    float2 p = float2(0, 0);
    if (id == 1)
        p.x = 2;
    if (id == 2)
        p.y = 2;
    Output o;
    o.position = float4(p.x * 2 - 1, 1 - p.y * 2, 0, 1);
    o.scenePosition = float4(p, 0, 0);
    o.uv0 = float4(p, 0, 0);
    return o;
}
