// Built by a later change; renders nothing until then.
export default function LiveTvPage() {
  return null;
}
