// Types of lorvantessima/single-file: the package with its module inlined,
// everything but CurtainWorker (a worker needs a file of its own).
export {
  type Picture, type Frame, type FrameTarget, type Source, type FrameTiming, type Library, type LoadOptions,
  type Easing, type Shape, type CurtainOptions,
  LorvantessimaError, loadLibrary, Curtain, createCurtain,
} from './index.js';
