export default function Splash({ fading }: { fading: boolean }) {
  return (
    <div className={fading ? 'splash-overlay fading' : 'splash-overlay'}>
      <div className="splash-eyebrow">Now Entering</div>
      <div className="splash-logo">MORVELLANCE YUXE</div>
      <div className="spinner splash-spinner" />
    </div>
  );
}
