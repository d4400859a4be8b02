// The small card at the bottom right that shows the category export's progress.
export default function ExportToast({ progress }: { progress: number }) {
  const done = progress >= 100;
  return (
    <div className="export-toast" role="status">
      <span className="export-toast-label">{done ? 'Export complete!' : 'Exporting category file…'}</span>
      <div className="export-toast-row">
        <div className="export-toast-bar">
          <div className="export-toast-fill" style={{ width: `${progress}%` }} />
        </div>
        <span className="export-toast-percent">{progress}%</span>
      </div>
    </div>
  );
}
