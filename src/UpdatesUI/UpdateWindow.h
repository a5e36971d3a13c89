#pragma once

#include "Updates/FeedUpdateFramework.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

namespace solvane {

class UrlOpener;

// The small window that answers "Check for Updates…": a newer version with
// its notes and a way to the download page, "newest version", a failed check,
// or that this copy does not check at all. Texts from the feed are shown as
// plain text.
class UpdateWindow final : public QWidget
{
    Q_OBJECT
public:
    UpdateWindow(const UpdateCheckOutcome &outcome, std::shared_ptr<UrlOpener> opener, QWidget *parent = nullptr);

    static QString headline(const UpdateCheckOutcome &outcome);
    QString errorText() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void download();

    UpdateCheckOutcome m_outcome;
    std::shared_ptr<UrlOpener> m_opener;
    QLabel *m_error = nullptr;
};

// One update window at a time; a new outcome replaces the open window.
class UpdateWindowPresenter final : public UpdatePresenting
{
public:
    explicit UpdateWindowPresenter(std::shared_ptr<UrlOpener> opener);
    ~UpdateWindowPresenter() override;
    void present(const UpdateCheckOutcome &outcome, std::function<void()> closed) override;
    UpdateWindow *window() const { return m_window; }

private:
    std::shared_ptr<UrlOpener> m_opener;
    UpdateWindow *m_window = nullptr;
};

} // namespace solvane
