/*
 * Defines a table of OpenGL function pointers and declares the call that fills it. One macro list
 * names the functions and is expanded with two different helpers: here to define a null pointer
 * for a row, and in load to look that pointer up by name. Adding a row to the list therefore both
 * declares and loads the function. load has to run and return "" before code calls through these
 * pointers, and on some platforms the lookup itself needs a current OpenGL context.
 */
#pragma once

// The OpenGL 3.3 core entry points the renderer uses, loaded through the window system.

#include <GL/glcorearb.h>

namespace eng::gl {

// A row pairs a pointer type with the function's name less its "gl" prefix. X(PFNGLCLEARPROC,
// Clear) becomes a variable gl::Clear here, and in load a lookup of "glClear". The type must
// belong to the name, because load uses reinterpret_cast and the compiler cannot notice a
// mismatch. Row order decides which missing function is reported first. The program pipeline,
// ProgramUniform and ProgramParameteri rows come from separate shader objects, core in OpenGL 4.1,
// so a 3.3 context has to offer them as an extension. Rows before the last need their trailing
// backslash, or the list ends early.
#define WW_GL_FUNCTIONS(X)                                     \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                     \
  X(PFNGLATTACHSHADERPROC, AttachShader)                       \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)           \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                           \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                 \
  X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)         \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)               \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                         \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                         \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                 \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                             \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)             \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                 \
  X(PFNGLBUFFERDATAPROC, BufferData)                           \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                     \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)   \
  X(PFNGLCLEARPROC, Clear)                                     \
  X(PFNGLCLEARCOLORPROC, ClearColor)                           \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                           \
  X(PFNGLSCISSORPROC, Scissor)                                 \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                     \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                     \
  X(PFNGLCREATESHADERPROC, CreateShader)                       \
  X(PFNGLCULLFACEPROC, CullFace)                               \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                     \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)           \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                     \
  X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)   \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)         \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                   \
  X(PFNGLDELETESHADERPROC, DeleteShader)                       \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                   \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)           \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                             \
  X(PFNGLDEPTHMASKPROC, DepthMask)                             \
  X(PFNGLDISABLEPROC, Disable)                                 \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                           \
  X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                         \
  X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced)     \
  X(PFNGLENABLEPROC, Enable)                                   \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
  X(PFNGLFINISHPROC, Finish)                                   \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)       \
  X(PFNGLFRONTFACEPROC, FrontFace)                             \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                           \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                 \
  X(PFNGLGENPROGRAMPIPELINESPROC, GenProgramPipelines)         \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)               \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                         \
  X(PFNGLGENTEXTURESPROC, GenTextures)                         \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                 \
  X(PFNGLGETERRORPROC, GetError)                               \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)             \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                       \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)               \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                         \
  X(PFNGLGETSTRINGPROC, GetString)                             \
  X(PFNGLGETTEXIMAGEPROC, GetTexImage)                         \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)           \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                         \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                         \
  X(PFNGLPROGRAMPARAMETERIPROC, ProgramParameteri)             \
  X(PFNGLPROGRAMUNIFORM1FPROC, ProgramUniform1f)               \
  X(PFNGLPROGRAMUNIFORM1IPROC, ProgramUniform1i)               \
  X(PFNGLPROGRAMUNIFORM2FPROC, ProgramUniform2f)               \
  X(PFNGLPROGRAMUNIFORM3FPROC, ProgramUniform3f)               \
  X(PFNGLPROGRAMUNIFORM4FPROC, ProgramUniform4f)               \
  X(PFNGLPROGRAMUNIFORMMATRIX4FVPROC, ProgramUniformMatrix4fv) \
  X(PFNGLREADBUFFERPROC, ReadBuffer)                           \
  X(PFNGLREADPIXELSPROC, ReadPixels)                           \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)         \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)             \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                       \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                           \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                     \
  X(PFNGLTEXPARAMETERFVPROC, TexParameterfv)                   \
  X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                   \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                           \
  X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)               \
  X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)         \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)         \
  X(PFNGLVIEWPORTPROC, Viewport)                               \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)

// The variables are inline so that the many source files including this header share one pointer
// per function; without it the linker would see duplicate definitions. They start as null by
// constant initialization, so even code running before main sees null and not garbage, but a call
// made before load has set the pointer is undefined behaviour.
#define WW_GL_DECLARE(type, name) inline type name = nullptr;
// No semicolon follows because the helper already ends its own declarations with one. For the
// Clear row this yields: inline PFNGLCLEARPROC Clear = nullptr; and callers then write
// gl::Clear(mask) as if it were a function. The helper is dropped straight afterwards so that it
// does not leak into files including this header.
WW_GL_FUNCTIONS(WW_GL_DECLARE)
#undef WW_GL_DECLARE

// Loads every entry point; the name of the first missing one, or "" when all are there.
const char* load(void* (*get_proc)(const char*));

}  // namespace eng::gl
