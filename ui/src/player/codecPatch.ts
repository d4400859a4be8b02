// Some providers label AAC LC audio as AAC Main ("mp4a.40.1"), which browsers refuse as a source
// buffer type. Every source buffer the page creates has that one codec renamed; other codecs
// (also "mp4a.40.17" and the like) pass unchanged.
const MAIN = /mp4a\.40\.1(?![0-9])/;

export function patchCodecType(type: string): string {
  return type.replace(MAIN, 'mp4a.40.2');
}

let installed = false;

export function aacCodecPatch(): void {
  if (installed || typeof MediaSource === 'undefined') return;
  installed = true;
  const original = MediaSource.prototype.addSourceBuffer;
  MediaSource.prototype.addSourceBuffer = function (this: MediaSource, type: string) {
    return original.call(this, patchCodecType(type));
  };
}
