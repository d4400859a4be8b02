// A catalogue list that could not be loaded, on the page that needed it: what failed, the
// command's own text, and Retry.
interface Props {
  title: string;
  error: string;
  onRetry(): void;
}

export default function LoadFailed({ title, error, onRetry }: Props) {
  return (
    <div className="load-failed" role="alert">
      <div className="load-failed-title">{title}</div>
      {error !== '' && <div className="load-failed-detail">{error}</div>}
      <button type="button" className="btn-accent load-failed-retry" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}
